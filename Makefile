# Front door: `make run` builds and solves the bundled example, `make check` builds and runs
# every test, in a release build and in a sanitizer build.
BUILD   ?= build
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/adder.qdimacs

.PHONY: all release asan run check check-release check-asan install clean print-debs bench

# Debian packages each group of targets needs; missing ones are installed (as root) first.
# the input streams of both programs: gzip, bzip2, xz and zstd; the zstd command makes test seeds;
# qbfcert checks certificates with CaDiCaL
DEBS_BUILD ?= cmake g++ zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libcadical-dev $(DEBS_PYTHON)
DEBS_TEST  ?= python3 libgtest-dev clang libclang-rt-14-dev zstd pkg-config $(DEBS_PIP)
DEBS_BENCH ?= parallel gnuplot-nox time
# The Python module vexl (python/); `pip install ./python` offline needs setuptools and wheel.
DEBS_PYTHON ?= pybind11-dev python3-dev
DEBS_PIP    ?= python3-pip python3-setuptools python3-wheel python3-venv
ENSURE      = @.ci/ensure-packages

all: release

# The tests are configured for `make check`; `make bench` needs only the programs and leaves
# the setting of an existing build as it is (off in a new one).
release:
	$(ENSURE) $(DEBS_BUILD) $(if $(filter check%,$(MAKECMDGOALS)),$(DEBS_TEST) $(DEBS_BENCH))
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release \
	  $(if $(filter check%,$(MAKECMDGOALS)),-DQBF_BUILD_TESTS=ON,$(if $(filter bench,$(MAKECMDGOALS)),,-DQBF_BUILD_TESTS=OFF))
	cmake --build $(BUILD)/release -j $(JOBS)

asan:
	$(ENSURE) $(DEBS_BUILD) $(DEBS_TEST) $(DEBS_BENCH)
	cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DQBF_SANITIZE=ON -DQBF_BUILD_TESTS=ON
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

print-debs:
	@echo $(DEBS_BUILD) $(DEBS_TEST) $(DEBS_BENCH)

# `make bench`: the configurations on a benchmark set, through GNU parallel (see README).
# JOBS given on the command line (or in the environment) is the number of parallel runs;
# otherwise bench runs one less than the number of cores, and JOBS stays the build's.
TIMEOUT ?= 60
CONFIGS ?= tessik;morvane;morvane --dep-man=qdag
bench: release
	$(ENSURE) $(DEBS_BENCH)
	python3 bench/bench.py --build $(BUILD)/release --out $(BUILD)/bench --timeout $(TIMEOUT) \
	  --configs '$(CONFIGS)' $(if $(filter command line environment,$(origin JOBS)),--jobs $(JOBS)) \
	  $(if $(CORPUS),--corpus '$(CORPUS)') $(if $(HOSTS),--hosts '$(HOSTS)') $(if $(RUN),--run '$(RUN)')
