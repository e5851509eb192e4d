# The two commands of the README. Both install what is missing, then build.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build preparar bench clean

run: build
	./$(BUILD)/principal/trivela

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

build: preparar
	cmake --build $(BUILD) -j$(JOBS)

preparar:
	bash scripts/instalar
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

bench: preparar
	cmake --build $(BUILD) -j$(JOBS) --target benchs
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD)
