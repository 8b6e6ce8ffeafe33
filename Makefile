# Set-up, build, run and test in one command each; see README.md.
JOBS ?= $(shell nproc)
CMAKE_FLAGS := -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

# `make run -- song.mp3 other.flac` hands the extra words to the application as files.
ifeq (run,$(firstword $(MAKECMDGOALS)))
  RUN_WORDS := $(wordlist 2,$(words $(MAKECMDGOALS)),$(MAKECMDGOALS))
  $(eval $(RUN_WORDS):;@:)
endif

.PHONY: deps run test bench build clean

deps:
	@scripts/install-deps

# The programs alone: the application, the analysis server and the libraries they link, each
# library's sources compiled in batches.
build: deps
	cmake -S . -B build/run $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHVX_TESTS=OFF \
		-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16
	cmake --build build/run -j $(JOBS)

# FILES is read as shell words: FILES='"My Song.mp3" b.flac'.
run: build
	eval 'build/run/Harmovexia/harmovexia $(RUN_WORDS) $(FILES)'

# A test run on a clean clone compiles every source: the libraries' are compiled in batches, as
# for build.
test: deps
	cmake -S . -B build/test $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DHVX_SANITIZE=ON \
		-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: deps
	cmake -S . -B build/bench $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DHVX_BENCH=ON -DHVX_TESTS=OFF
	cmake --build build/bench -j $(JOBS)
	for b in build/bench/bench/hvx-bench-*; do $$b; done

clean:
	rm -rf build
