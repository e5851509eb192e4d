# The two commands of the README. Both install what is missing, then build.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build programa preparar bench clean test-asan fuzz

# The program and its interface only: the tests and benchmarks are built by `make test`.
run: programa
	./$(BUILD)/principal/trivela

programa: preparar
	cmake --build $(BUILD) -j$(JOBS) --target trivela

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

# Opt-in, not in CI: every test under AddressSanitizer and UndefinedBehaviorSanitizer
# in its own build folder (heavy: JOBS=3 on a shared machine).
ASAN_BUILD ?= build-asan
SANITIZERS = -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
# Under the sanitizers libstdc++'s <regex> sets off -Wmaybe-uninitialized inside
# std::function; the Release build keeps that warning for our own code.
ASAN_CXX_AVISOS = -Wno-maybe-uninitialized
test-asan:
	bash scripts/instalar
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS="$(SANITIZERS) $(ASAN_CXX_AVISOS)" -DCMAKE_C_FLAGS="$(SANITIZERS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZERS)"
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

# Opt-in, not in CI: the candle reader and its resampling under libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer (clang), for FUZZ_SEGUNDOS.
FUZZ_BUILD ?= build-fuzz
FUZZ_SEGUNDOS ?= 300
fuzz:
	bash scripts/instalar fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTRIVELA_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_velas
	mkdir -p $(FUZZ_BUILD)/corpus_velas
	$(FUZZ_BUILD)/fuzz/fuzz_velas -max_total_time=$(FUZZ_SEGUNDOS) $(FUZZ_BUILD)/corpus_velas

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
