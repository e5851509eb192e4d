# Rewrites the MQL5 library as C++ for the tests: array parameters and array
# declarations become Serie values and references; nothing else changes.
file(READ ${ENTRADA} texto)
string(REGEX REPLACE "const double &([A-Za-z_0-9]+)\\[\\]" "const Serie &\\1" texto "${texto}")
string(REGEX REPLACE "double &([A-Za-z_0-9]+)\\[\\]" "Serie &\\1" texto "${texto}")
string(REGEX REPLACE "double ([A-Za-z_0-9]+)\\[\\]" "Serie \\1" texto "${texto}")
string(REGEX REPLACE "([A-Za-z_0-9]+)\\[\\]" "\\1" texto "${texto}")
file(WRITE ${SALIDA} "${texto}")
