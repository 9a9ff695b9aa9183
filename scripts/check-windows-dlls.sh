#!/usr/bin/env bash
# Checks the Windows DLLs:
#   check-windows-dlls.sh [--x64 DLL...] [--x86 DLL...] [--pentium3 UNSTRIPPED-DLL...]
# - every DLL named after --x64 or --x86 is a self-contained in-process server of that
#   machine type: it exports exactly the four server entry points, undecorated, and imports
#   from system DLLs only (no MinGW run-time DLL, no library of ours);
# - every DLL named after --pentium3 (an unstripped link: in a stripped one, data inside the
#   code section reads as stray instructions) holds no instruction that the Pentium III
#   lacks: nothing on xmm registers beyond SSE, no ymm or zmm register, nothing from a later
#   instruction set. The only ones let through are those a Pentium III runs as something
#   else with the same result where the compiler uses them (tzcnt as bsf), and rdrand and
#   rdseed inside the C++ library's random_device helpers (__x86_rdrand, __x86_rdseed),
#   which it calls only after cpuid reports them. The exception tables that the linker
#   places in the code section (.gcc_except_table) are data, not code, and are skipped.
# Prints what it found; exits 1 on any difference.
set -euo pipefail
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
expected_exports="DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer"
# DLLs every Windows installation has.
system_dlls="advapi32.dll comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll
             oleaut32.dll user32.dll"

status=0
fail() {
    echo "$*" >&2
    status=1
}

check_server() {  # dll, machine (x64 or x86)
    local dll=$1 machine=$2 dump exports imports format want
    [ -f "$dll" ] || { fail "$dll: missing"; return; }
    format=$("$objdump" -f "$dll" | awk '/file format/ {print $NF}')
    case $machine in
        x64) want=pei-x86-64 ;;
        x86) want=pei-i386 ;;
    esac
    dump=$("$objdump" -p "$dll")
    # The export table lists "[ordinal] name" lines after "[Ordinal/Name Pointer] Table".
    exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
                   on && /^[ \t]*\[/ {print $NF; next}
                   on {on = 0}' <<<"$dump" | sort | xargs)
    imports=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$dump" | sort -u | xargs)
    echo "$dll: $format, $(stat -c %s "$dll") bytes"
    echo "  exports: $exports"
    echo "  imports: $imports"
    [ "$format" = "$want" ] || fail "$dll: $format, expected $want"
    [ "$exports" = "$expected_exports" ] ||
        fail "$dll: exports '$exports', expected '$expected_exports'"
    local i
    for i in $imports; do
        grep -qw -- "$i" <<<"$system_dlls" || fail "$dll: imports $i, which is no system DLL"
    done
}

# Instructions of the Pentium III's SSE that take xmm registers (AT&T mnemonics, with the
# suffixes objdump may add).
sse1='addps addss andnps andps cmpps cmpss comiss cvtpi2ps cvtps2pi cvtsi2ss cvtsi2ssl
      cvtss2si cvtss2sil cvttps2pi cvttss2si cvttss2sil divps divss ldmxcsr maxps maxss minps
      minss movaps movhlps movhps movlhps movlps movmskps movss movups movntps mulps mulss
      orps rcpps rcpss rsqrtps rsqrtss shufps sqrtps sqrtss stmxcsr subps subss ucomiss
      unpckhps unpcklps xorps prefetchnta prefetcht0 prefetcht1 prefetcht2'
# Instructions of later processors that need no xmm register to show.
later='lfence mfence clflush clflushopt movnti fisttp fisttps fisttpl fisttpll monitor mwait
       popcnt lzcnt movbe crc32 crc32b crc32w crc32l xgetbv xsave xrstor rdtscp cmpxchg16b
       andn bextr blsi blsmsk blsr bzhi pdep pext rorx sarx shlx shrx adcx adox rdrand rdseed
       paddq psubq pmuludq pshufb palignr phaddw phaddd pabsb pabsw pabsd pmulhrsw psignb
       pmaddubsw endbr32 clwb'

scan_pentium3() {
    local dll=$1 found
    [ -f "$dll" ] || { fail "$dll: missing"; return; }
    found=$("$objdump" -d --no-show-raw-insn "$dll" | awk -v sse1="$sse1" -v later="$later" '
        BEGIN {
            n = split(sse1, a); for (i = 1; i <= n; i++) ok[a[i]] = 1
            # The compare forms of cmpps and cmpss.
            split("eq lt le unord neq nlt nle ord", c)
            for (i in c) { ok["cmp" c[i] "ps"] = 1; ok["cmp" c[i] "ss"] = 1 }
            n = split(later, a); for (i = 1; i <= n; i++) bad[a[i]] = 1
        }
        /^[0-9a-f]+ <.*>:$/ { fn = $2; data = (fn ~ /^<\.gcc_except_table/); next }
        data { next }
        /^ *[0-9a-f]+:\t/ {
            split($0, part, "\t"); insn = part[2]
            sub(/^(lock|rep|repz|repnz|repe|repne|data16|addr32|notrack|bnd) +/, "", insn)
            m = insn; sub(/ .*/, "", m)
            if ((m == "rdrand" || m == "rdseed") && fn ~ /__x86_rd(rand|seed)/) next
            if (insn ~ /%[yz]mm/ || (insn ~ /%xmm/ && !(m in ok)) || (m in bad))
                print fn "  " insn
        }')
    if [ -n "$found" ]; then
        echo "$dll: instructions the Pentium III lacks:" >&2
        sort <<<"$found" | uniq -c | sort -rn | head -n 40 >&2
        status=1
    else
        echo "$dll: nothing beyond the Pentium III's instruction set"
    fi
}

mode=""
for arg in "$@"; do
    case $arg in
        --x64 | --x86 | --pentium3) mode=${arg#--} ;;
        *)
            case $mode in
                x64 | x86) check_server "$arg" "$mode" ;;
                pentium3) scan_pentium3 "$arg" ;;
                *) fail "name --x64, --x86 or --pentium3 before $arg" ;;
            esac
            ;;
    esac
done
exit $status
