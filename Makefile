# Front door: `make run` builds and solves the bundled example, `make check` builds and runs
# every test, in a release build and in a sanitizer build.
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/adder.qdimacs

.PHONY: all release asan run check check-release check-asan install clean

all: release

release:
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS)

asan:
	cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DQBF_SANITIZE=ON
	cmake --build $(BUILD)/asan -j $(JOBS)

run: release
	@echo "== tessik $(EXAMPLE)"
	@$(BUILD)/release/tessik/tessik $(EXAMPLE); true
	@echo "== morvane $(EXAMPLE)"
	@$(BUILD)/release/morvane/morvane $(EXAMPLE); echo "exit status $$?"

check-release: release
	cd $(BUILD)/release && ctest --output-on-failure -j $(JOBS)

check-asan: asan
	cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

check: check-release check-asan

install: release
	cmake --install $(BUILD)/release $(if $(PREFIX),--prefix $(PREFIX),)

clean:
	rm -rf $(BUILD)
