"""Checks a repaired Linux x86-64 wheel: what its tag promises, its extension keeps.

- the tag is manylinux_2_M with M no newer than the glibc it was built on;
- the extension's versioned symbols from glibc are no newer than 2.M, and it needs no library
  but the ones every manylinux system has (nothing was grafted in);
- it exports PyInit__core alone;
- its machine code uses nothing past the x86-64 baseline (SSE2) outside the kernels the core
  picks at run time by the CPU (functions named ``*_avx2``, which run only where the CPU has
  AVX2) and the compiler's CPU detection, and those kernels are there.

    python3 check_wheel.py WHEEL
"""

import platform
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path
from typing import Dict, List, Set, Tuple

# The libraries a manylinux wheel may need without carrying them.
SYSTEM_LIBRARIES = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1",
                    "libpthread.so.0", "libdl.so.2", "librt.so.1", "ld-linux-x86-64.so.2"}
# The run-time-dispatched kernels: the core names each after the instructions it takes.
DISPATCHED = re.compile(r"_avx2")
# The compiler's own CPU detection behind __builtin_cpu_supports, which the dispatch asks: it
# runs xgetbv only once cpuid has said the system has it.
CPU_DETECTION = re.compile(r"^(get_available_features|__cpu_indicator_init)\b")
# Mnemonics of the extensions after SSE2 that a compiler emits without AVX's v prefix: SSE3,
# SSSE3, SSE4.1, SSE4.2, POPCNT, LZCNT, BMI1/2, MOVBE, ADX, XSAVE. Not tzcnt: GCC writes
# `rep bsf` for a generic x86-64, which the disassembler shows as tzcnt and which runs as bsf
# on a CPU without BMI1.
PAST_SSE2 = set("""
addsubpd addsubps haddpd haddps hsubpd hsubps lddqu movddup movshdup movsldup fisttp
pabsb pabsw pabsd palignr phaddw phaddd phaddsw phsubw phsubd phsubsw pmaddubsw pmulhrsw
pshufb psignb psignw psignd
blendpd blendps blendvpd blendvps dppd dpps extractps insertps movntdqa mpsadbw packusdw
pblendvb pblendw pcmpeqq pextrb pextrd pextrq phminposuw pinsrb pinsrd pinsrq pmaxsb pmaxsd
pmaxud pmaxuw pminsb pminsd pminud pminuw pmovsxbw pmovsxbd pmovsxbq pmovsxwd pmovsxwq
pmovsxdq pmovzxbw pmovzxbd pmovzxbq pmovzxwd pmovzxwq pmovzxdq pmuldq pmulld ptest roundpd
roundps roundsd roundss
pcmpestri pcmpestrm pcmpistri pcmpistrm pcmpgtq crc32b crc32w crc32l crc32q
popcnt lzcnt andn bextr blsi blsmsk blsr bzhi mulx pdep pext rorx sarx shlx shrx movbe adcx
adox xgetbv xsave xrstor
""".split())
WIDE_REGISTER = re.compile(r"%[yz]mm\d|%k[0-7]\b")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")


def fail(message: str) -> None:
    print(f"check_wheel: {message}", file=sys.stderr)
    sys.exit(1)


def run(*command: str) -> str:
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def glibc_of(version: str) -> Tuple[int, int]:
    major, minor = version.split(".")[:2]
    return int(major), int(minor)


def check_tag(wheel: Path) -> Tuple[int, int]:
    """The glibc version the tag promises, checked against this machine's."""
    found = re.search(r"-manylinux_(\d+)_(\d+)_x86_64\.whl$", wheel.name)
    if not found:
        fail(f"{wheel.name} has no manylinux_2_M_x86_64 tag")
    tag = int(found.group(1)), int(found.group(2))
    built_on = glibc_of(platform.libc_ver()[1])
    if tag > built_on:
        fail(f"{wheel.name} promises glibc {tag} on a machine of glibc {built_on}")
    return tag


def check_symbols(extension: Path, tag: Tuple[int, int]) -> None:
    """Versioned symbols, needed libraries and exports."""
    dynamic = run("objdump", "-T", str(extension))
    versions: Dict[str, Set[str]] = {}
    for version in re.findall(r"\b((?:GLIBC|GLIBCXX|CXXABI|GCC)_[0-9.]+)\b", dynamic):
        family, number = version.split("_", 1)
        versions.setdefault(family, set()).add(number)
    newest = max(glibc_of(v) for v in versions.get("GLIBC", {"2.2.5"}))
    if newest > tag:
        fail(f"{extension.name} needs GLIBC_{newest[0]}.{newest[1]}, past its tag's {tag}")
    headers = run("objdump", "-p", str(extension))
    needed = set(re.findall(r"NEEDED\s+(\S+)", headers))
    if needed - SYSTEM_LIBRARIES:
        fail(f"{extension.name} needs libraries outside manylinux: {needed - SYSTEM_LIBRARIES}")
    exported = [line.split()[-1] for line in dynamic.splitlines()
                if re.search(r"\bg\s+DF\s+\.text\b", line)]
    if exported != ["PyInit__core"]:
        fail(f"{extension.name} exports {exported}, not PyInit__core alone")
    summary = ", ".join(f"{family} {max(numbers, key=lambda v: [int(p) for p in v.split('.')])}"
                        for family, numbers in sorted(versions.items()))
    print(f"{extension.name}: newest symbol versions {summary}; needs {sorted(needed)}")


def check_instructions(extension: Path) -> None:
    """Nothing past SSE2 outside the dispatched kernels; the kernels present."""
    listing = run("objdump", "-d", "--no-show-raw-insn", str(extension))
    function = ""
    dispatched: Set[str] = set()
    offending: Dict[str, List[str]] = {}
    for line in listing.splitlines():
        head = FUNCTION.match(line)
        if head:
            function = head.group(1)
            continue
        fields = line.split("\t")
        if len(fields) < 2 or not fields[-1].strip():
            continue
        instruction = fields[-1].strip()
        mnemonic = instruction.split()[0]
        if mnemonic in ("rep", "repz", "repnz", "lock", "notrack", "bnd") and \
                len(instruction.split()) > 1:
            mnemonic = instruction.split()[1]
        past = (mnemonic in PAST_SSE2 or WIDE_REGISTER.search(instruction) is not None
                or (mnemonic.startswith("v") and mnemonic not in ("verr", "verw")))
        if not past:
            continue
        if DISPATCHED.search(function):
            dispatched.add(function)
        elif not (CPU_DETECTION.match(function) and mnemonic == "xgetbv"):
            offending.setdefault(function, []).append(instruction)
    if offending:
        lines = [f"  {name}: {', '.join(sorted(set(found))[:5])}"
                 for name, found in sorted(offending.items())[:20]]
        fail("instructions past SSE2 outside the dispatched kernels:\n" + "\n".join(lines))
    if not dispatched:
        fail("no dispatched kernel found: the scan no longer tells them apart")
    print(f"{extension.name}: SSE2 outside {len(dispatched)} dispatched kernel(s)")


def main() -> None:
    wheel = Path(sys.argv[1])
    tag = check_tag(wheel)
    with tempfile.TemporaryDirectory() as folder:
        with zipfile.ZipFile(wheel) as archive:
            archive.extractall(folder)
        extensions = sorted(Path(folder).rglob("_core*.so"))
        if len(extensions) != 1:
            fail(f"{wheel.name} holds {len(extensions)} extension modules, not 1")
        check_symbols(extensions[0], tag)
        check_instructions(extensions[0])
    print(f"{wheel.name}: manylinux_{tag[0]}_{tag[1]}, checked")


if __name__ == "__main__":
    main()
