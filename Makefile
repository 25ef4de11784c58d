# Thin wrapper over the CMake presets (see CMakePresets.json).
# On a fresh machine use tools/dev, which installs make and the rest first.

.PHONY: all deps build run test bench package translations clean

all: build

deps:
	@bash tools/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

# Builds everything and starts the application from the build tree (it
# finds its helpers beside it in build/default/bin).
run: build
	@./build/default/bin/vendrel

test: deps
	@bash tools/run-tests

bench: build
	@bash bench/run

# build/default/vendrel_<version>_amd64.deb and the self-updating tree
# build/default/Vendrel-latest-linux-x86_64.tar.xz (sign it with tools/sign-update)
package: build
	cd build/default && cpack -G DEB && cpack -G TXZ

# Refreshes app/translations/*.ts from the sources' tr() texts.
translations:
	@/usr/bin/python3 tools/translations.py update

clean:
	rm -rf build
