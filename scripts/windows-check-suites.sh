# Part of scripts/windows-check.sh (sourced there): the Qt Test suites that
# need no drive, as Windows programs under Wine, each beside a copy of the
# zip's program folder. Wine gives a program no Windows console, so Qt Test
# writes its log to a file.
echo "== Qt Test suites under Wine"
suites=$tmp/suites
cp -r "$app" "$suites"
cp build-windows/suites/* "$suites/"
for suite in "$suites"/tst_*.exe; do
    name=$(basename "$suite" .exe)
    rc=0
    (cd "$suites" && QT_QPA_PLATFORM=offscreen timeout 300 $wine "$name.exe" \
        -o "$(winpath "$tmp/$name.txt"),txt") >/dev/null 2>&1 || rc=$?
    totals=$(grep '^Totals' "$tmp/$name.txt" 2>/dev/null || echo "no result")
    if [ $rc -eq 0 ]; then
        pass "$name: $totals"
    else
        fail "$name (exit $rc): $totals"
        grep -A3 '^FAIL' "$tmp/$name.txt" 2>/dev/null | head -n 20 | sed 's/^/      /'
    fi
done
