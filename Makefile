# Builds both programs, runs every test, runs the door on the example node.
# `make test` and `make run` first install what a fresh Debian machine lacks.

BUILD   := build
JOBS    := $(shell nproc)
PACKAGES := cmake g++ make pkg-config python3 libgtest-dev libbenchmark-dev \
            libvterm-dev libncurses-dev dosbox tmux clang libclang-rt-dev \
            python3-pyte inetutils-telnet zip unzip lintian dpkg-dev file man-db
STAMP   := $(BUILD)/.deps

.PHONY: all host dos test bench fuzz run dist deb deps clean

all: host dos

# Installs the Debian packages that are missing (needs root, as on CI).
deps: $(STAMP)
$(STAMP): Makefile
	@missing=""; for p in $(PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi
	@mkdir -p $(BUILD) && touch $@

host:
	cmake -S . -B $(BUILD)/host -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTOR_DOS_DIR=$(CURDIR)/$(BUILD)/dos
	cmake --build $(BUILD)/host -j $(JOBS)

dos:
	cmake -S . -B $(BUILD)/dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-toolchain.cmake
	cmake --build $(BUILD)/dos -j $(JOBS)

# The bounded fuzzing run comes first, so that the suite's summary is the
# last word.
test: deps all fuzz
	cd $(BUILD)/host && ctest --output-on-failure -j $(JOBS)

# Every benchmark, each printing its figures with their limits (ok or FAIL):
# the local ANSI rendering against libvterm on the same generated ANSI art,
# the serial line's throughput against plain write(), what an idle door
# costs on Linux and under DOSBox, the lock decision on a long list against
# `cat` and `grep -F -x -q` of it, what a caller who floods the Linux door
# or types into its chat without reading costs it, how fast its chat takes
# a caller's paste and what that costs, the CPU and memory of 200 Linux doors
# waiting with callers and consoles, what a watcher of the console costs and
# how soon it sees a key's effect, the Linux door's start to the caller's
# first byte against a C program's, and the memory a DOS shell gets beside
# the resident door. bench/report.py runs them all whatever one of them
# finds, and fails at the end, repeating every missed limit, if any was.
BENCH_ENV := KESTOR_BIN=$(CURDIR)/$(BUILD)/host/kestor
bench: deps all
	python3 bench/report.py \
	  '$(BUILD)/host/kestor_bench' \
	  '$(BENCH_ENV) python3 bench/idle_cpu.py' \
	  '$(BENCH_ENV) python3 bench/lock_list.py' \
	  '$(BENCH_ENV) python3 bench/flood_cpu.py' \
	  '$(BENCH_ENV) python3 bench/chat_rate.py' \
	  '$(BENCH_ENV) python3 bench/nodes.py' \
	  '$(BENCH_ENV) python3 bench/console.py' \
	  '$(BENCH_ENV) python3 bench/start_up.py' \
	  'KESTOR_DOS_DIR=$(CURDIR)/$(BUILD)/dos /usr/bin/python3 bench/shell_memory.py'

# The fuzzers (clang: libFuzzer, ASan, UBSan) in a build of their own, each
# over its seed corpus fuzz/corpus/<target>, in turn, FUZZ_SECONDS for them
# all together.
FUZZ_SECONDS := 60
FUZZ_TARGETS := dropfile_fuzz config_fuzz lock_fuzz telnet_fuzz ansi_fuzz chat_fuzz
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKESTOR_FUZZ=ON -DKESTOR_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(BUILD)/fuzz --target $(FUZZ_TARGETS) -j $(JOBS)
	cd $(BUILD)/fuzz && ctest -R '^fuzz_run_' --output-on-failure

# The example node is copied, so the marker file the run leaves stays out of
# the source tree; then the batch file's decision is shown: the door runs
# only after exit code 0 without a marker.
run: deps host
	rm -rf $(BUILD)/node && cp -r examples/node $(BUILD)/node
	cd $(BUILD)/node && ../host/kestor KESTOR.CFG; code=$$?; \
	if [ $$code -ne 0 ]; then echo "Exit code $$code: the door is skipped."; \
	elif [ -e KESTOR.USR ]; then echo "KESTOR.USR exists: the door is skipped."; \
	else echo "No KESTOR.USR: the door runs."; fi

# The DOS archive build/dist/KESTOR12.ZIP: KESTOR.COM, its manual, the
# sample files.
dist: deps dos
	/usr/bin/python3 package/make_dist.py $(BUILD)/dos/KESTOR.COM $(BUILD)/dist

# The Debian package of the Linux program, written to build/deb.
deb: deps host
	cpack -G DEB --config $(BUILD)/host/CPackConfig.cmake -B $(BUILD)/deb

clean:
	rm -rf $(BUILD)
