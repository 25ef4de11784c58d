# Thin wrapper over the CMake presets (see CMakePresets.json).
# On a fresh machine use tools/dev, which installs make and the rest first.

.PHONY: all deps build run test bench clean

all: build

deps:
	@bash tools/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

# The application does not exist yet: build everything and say where the
# programs are.
run: build
	@echo
	@echo "Built programs:"
	@for p in vendrel-session vendrel-keygen; do echo "  $$PWD/build/default/bin/$$p"; done
	@echo
	@echo "Both helpers speak the frame protocol on stdin/stdout; there is no"
	@echo "application to drive them yet. Try: make test"

test: deps
	@bash tools/run-tests

bench: build
	@bash bench/run

clean:
	rm -rf build
