# make        build everything into build/ (the extractor stub, the runtime library, kvpack)
# make demo   build a demo package image with kvpack and run it
# make test   run every test (Windows ones under Wine, for each architecture the machine runs;
#             KV_ARCHS="x86 x64" chooses by hand) and print CTest's summary
# make bench  measure packages against the LZMA SDK's own extractor (by hand; build/bench/report.md)
# make package  a Debian package of kvpack with both stubs and runtime folders (build/package/)
# make fuzz   run the package fuzzer for FUZZ_SECONDS (default 600); findings in build/fuzz/findings
# make campaign  run damaged copies of a package under Wine (by hand; about an hour)
# make deps   install what is missing (Debian packages, LZMA SDK sources); run by the others
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600

.PHONY: all deps configure demo test package bench fuzz campaign clean

all: deps configure
	@cmake --build $(BUILD) -j $(JOBS)

deps:
	@bash tools/deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null

demo: all
	@bash tools/demo.sh $(BUILD)

test: all
	@bash tools/run-tests.sh $(BUILD) $(JOBS)

package: all
	@cd $(BUILD) && cpack

bench: all
	@bash bench/run-bench.sh $(BUILD)

fuzz: all
	@bash tools/fuzz.sh $(BUILD) $(FUZZ_SECONDS)

campaign: all
	@bash tests/campaign/run-campaign.sh $(BUILD) auto full

clean:
	find $(BUILD) -mindepth 1 -maxdepth 1 ! -name _deps -exec rm -rf {} +
