# Marlite: 'make run' builds and starts the program, 'make test' builds and runs every test.
# Both install what is missing on a Debian machine first.

JOBS    ?= $(shell nproc)
SAN     ?= 0
BUILD   ?= build
CMFLAGS ?= -DMARLITE_WERROR=ON

ifeq ($(SAN),1)
  BUILD   := build-san
  CMFLAGS += -DMARLITE_SAN=ON
endif

PACKAGES := cmake ninja-build g++ make pkg-config \
            qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev libqt5charts5-dev \
            libqcustomplot-dev qttools5-dev-tools qttools5-dev libqt5svg5-dev \
            zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev socat xvfb xauth \
            locales python3 python3-pyftpdlib wget gpsd-clients valgrind

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps configure build test run bench fuzz soak clean

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMFLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -LE soak

soak: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -L soak

run: build
	@if [ ! -x $(BUILD)/bin/marlite ]; then \
	  echo "Marlite's application is not built yet: only the vazovo library and its tests exist."; \
	elif [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found. Marlite is a desktop program: run it under a virtual display with"; \
	  echo "    xvfb-run -a $(BUILD)/bin/marlite"; \
	else \
	  $(BUILD)/bin/marlite; \
	fi

bench: deps
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMARLITE_BENCH=ON -DMARLITE_APP=OFF >/dev/null
	cmake --build build-bench -j $(JOBS) --target vazovo_bench
	./build-bench/bin/vazovo_bench

fuzz: deps
	@command -v clang++ >/dev/null || { $(SUDO) apt-get update -qq; DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq clang libclang-rt-14-dev; }
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DMARLITE_FUZZ=ON -DMARLITE_APP=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	@echo "Fuzz targets are in build-fuzz/bin (run e.g. build-fuzz/bin/fuzz_<name> -max_total_time=180 <corpus dir>)"

clean:
	rm -rf build build-san build-bench build-fuzz
