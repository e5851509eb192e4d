// The CSV reader of the import: rows of cells over the uploaded text, without
// copying it.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace importar::interno {

// A fault of the file's shape; what() is a Spanish description that follows
// "No entiendo el archivo: ".
class ErrorArchivo : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads `texto` as CSV with the separator `sep`: the first non-blank line is
// the header, every later non-blank line a row. A field that begins with a
// double quote is quoted: "" inside stands for one quote, separators and line
// ends inside are kept, characters after the closing quote are appended. Lines
// end at "\n", "\r\n" or "\r"; a UTF-8 byte-order mark at the start is
// skipped. A row with fewer fields than the header gets empty cells; a row
// with more is an error.
class LectorCsv {
 public:
  // Reads the header. ErrorArchivo when the text holds no line.
  LectorCsv(std::string_view texto, char sep);

  const std::vector<std::string>& cabecera() const { return cabecera_; }

  // The next row: exactly cabecera().size() cells. A cell views the text, or
  // the reader's own buffer when unquoting changed it (valid until the next
  // call). False at the end of the text. ErrorArchivo for a row with too many
  // fields or quotes that are never closed.
  bool fila(std::vector<std::string_view>& celdas);

  // The line (from 1) on which the last row read began, and where in the
  // text it began.
  size_t linea() const { return linea_fila_; }
  size_t inicio() const { return inicio_fila_; }

 private:
  struct Celda {
    bool propia;  // in aparte_, not in the text
    size_t ini, largo;
  };
  // Reads the fields of one line (or more, when quotes span lines) into celdas_.
  // False when only blank lines were left.
  bool campos();
  void campo_entrecomillado(size_t linea_inicio);
  // Sets the next cell of the row being read (the vector only grows).
  void poner(Celda c) {
    if (cuantas_ < celdas_.size())
      celdas_[cuantas_] = c;
    else
      celdas_.push_back(c);
    ++cuantas_;
  }

  std::string_view texto_;
  char sep_;
  size_t pos_ = 0;
  size_t linea_ = 1;
  size_t linea_fila_ = 0;
  size_t inicio_fila_ = 0;
  std::vector<std::string> cabecera_;
  std::vector<Celda> celdas_;  // the first cuantas_ are the row's
  size_t cuantas_ = 0;
  std::string aparte_;
};

}  // namespace importar::interno
