echo "== suites (later)"
