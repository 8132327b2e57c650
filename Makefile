# Two commands make the whole set-up:
#   make run   installs what is missing, builds and starts the editor (without a display: a
#              scripted import and export under a virtual X server)
#   make test  installs what is missing, builds the test configuration and runs every test
#              (each test program whole, in one process)
#   make test-one-by-one  the same with every test case in a process of its own
#   make tsan  builds the export and preview tests under ThreadSanitizer and runs them (a second
#              build, not run by CI)
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
ONE_BY_ONE_DIR := build/test-one-by-one
TSAN_DIR := build/tsan
# The export's frame path and the preview's, where threads meet; each program's tests.
TSAN_TESTS := export_tests export_avorder_tests export_repeat_tests preview_allocation_tests
empty :=
space := $(empty) $(empty)

.PHONY: run test test-one-by-one tsan deps build build-test bench clean

deps:
	@bash scripts/install-deps.sh

# The editor's own build keeps the warnings but not as errors, so a newer compiler's new warnings
# never stop `make run`; a plain optimised configure keeps them as errors and builds as well.
build: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKD_BUILD_TESTS=OFF -DKD_WERROR=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	bash scripts/run-editor.sh $(RELEASE_DIR)/shell/kordane-cut

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKD_SANITIZE=ON -DKD_BUILD_TESTS=ON \
	  -DKD_TESTS_ONE_BY_ONE=OFF
	cmake --build $(TEST_DIR) -j $(JOBS)

test: build-test
	bash scripts/run-tests.sh $(TEST_DIR)

test-one-by-one: deps
	cmake -S . -B $(ONE_BY_ONE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKD_SANITIZE=ON -DKD_BUILD_TESTS=ON \
	  -DKD_TESTS_ONE_BY_ONE=ON
	cmake --build $(ONE_BY_ONE_DIR) -j $(JOBS)
	bash scripts/run-tests.sh $(ONE_BY_ONE_DIR)

# Any race reported fails the run; the suppressions cover only FFmpeg's and Qt's own threads.
tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKD_TSAN=ON -DKD_BUILD_TESTS=ON -DKD_WERROR=OFF
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan-suppressions.txt halt_on_error=1 second_deadlock_stack=1" \
	  bash scripts/run-tests.sh $(TSAN_DIR) -R '^($(subst $(space),|,$(TSAN_TESTS)))(\.|$$)'

clean:
	rm -rf build
