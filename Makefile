# Set-up and everyday commands. Each target installs what is missing first.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_BENCH ?= build-bench
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
BUNDLE     ?= $(HOME)/Applications/ZurazIrovevev.app

.PHONY: deps configure build run test test-sanitize bench bundle format clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/zurazirovevev

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# A self-contained install the updater can replace: $(BUNDLE)/bin/zurazirovevev, with
# its icons and desktop entry; the entry is also put where launchers look for it.
APPLICATIONS ?= $(or $(XDG_DATA_HOME),$(HOME)/.local/share)/applications
bundle: build
	cmake --install $(BUILD) --prefix $(BUNDLE)
	@mkdir -p "$(APPLICATIONS)"
	@for entry in "$(BUNDLE)"/share/applications/*.desktop; do \
	  install -m 644 "$$entry" "$(APPLICATIONS)/" && echo "-- Installing: $(APPLICATIONS)/$${entry##*/}"; \
	done

# Every area's tests again under AddressSanitizer and UndefinedBehaviorSanitizer
# (the shell's include the updater's failure paths), and the desktop test against
# the application built with them: its executable, its network module and `open`.
test-sanitize: deps
	@cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD_ASAN) -j $(JOBS) --target core_tests platform_tests shell_tests controls_tests management_tests settings_tests zurazirovevev
	ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS) -L '^(core|platform|shell|controls|management|settings|e2e)$$'

bench: deps
	@cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD_BENCH) -j $(JOBS)
	@for b in $(BUILD_BENCH)/bin/bench_*; do [ -x "$$b" ] || continue; echo "== $$b"; $$b; done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_BENCH)
