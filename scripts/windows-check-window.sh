# Part of scripts/windows-check.sh (sourced there): marvoli-terminal.exe on
# its virtual display against the simulated drive on COM7. Places are the
# window's client coordinates (Wine's window on a display without a window
# manager is the client area).
echo "== marvoli-terminal.exe"
# windows: the program's visible windows (the main window first).
windows() { xdotool search --onlyvisible --name '^Marvoli Terminal$' 2>/dev/null || true; }
# wait_until SECONDS COMMAND...: true once COMMAND is.
wait_until() {
    local tries=$(($1 * 20))
    shift
    for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.05; done
    return 1
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
session_log() { cat "$app"/Session-*.log 2>/dev/null || true; }
# prompts: the number of prompt lines in the session log.
prompts() { session_log | grep -c '  >$' || true; }
prompt_after() { [ "$(prompts)" -gt "$1" ]; }
dump_done() { [ "$(stat -c %s "$app/DF_00000000.bin" 2>/dev/null || echo 0)" -eq 65536 ]; }
two_windows() { [ "$(windows | wc -l)" -ge 2 ]; }
one_window() { [ "$(windows | wc -l)" -eq 1 ]; }

# The same memory every run, for the same picture.
python3 -c 'import random, sys; random.seed(9); sys.stdout.buffer.write(random.randbytes(524288))' \
    >"$tmp/rom.bin"
drive window --seed 9 --image DF="$tmp/rom.bin"
# The session log shows what the pane shows, with times.
printf '[ComPort]\r\nPort=%s\r\nBaudRate=9600\r\n[Session]\r\nLog=1\r\n' $com >"$app/Terminal.ini"
(cd "$app" && exec $wine marvoli-terminal.exe) >"$tmp/terminal.out" 2>&1 &
terminal_pid=$!
pids+=($terminal_pid)
window=""
wait_until 30 one_window && window=$(windows | head -n 1)
if [ -z "$window" ]; then
    fail "the window did not appear: $(grep -v '^[0-9a-f]*:' "$tmp/terminal.out" | head -n 5)"
else
    sleep 0.5
    click 480 17 # Open
    click 200 200
    xdotool key Return
    wait_until 5 prompt_after 0 && pass "Open, and a typed CR brings the prompt into the pane" ||
        fail "no prompt after Open and CR: $(session_log)"

    # A console listing, as in the Linux build's picture.
    for command in BS0 ST0 DF; do
        xdotool type --delay 30 "$command"
        xdotool key Return
        sleep 0.5
    done
    import -window "$window" "$tmp/window.png"
    [ -z "$screenshot" ] || { cp "$tmp/window.png" "$screenshot" && echo "  wrote $screenshot"; }

    # The baud switch on the Setting page: 115200 in its box, then "Baud Rate".
    # The drive takes what comes at another rate as noise, so a prompt after
    # the switch shows both ends at 115200.
    click 511 65
    sleep 0.3
    click 550 266
    xdotool key ctrl+a
    xdotool type 115200
    click 485 266
    sleep 2
    before=$(prompts)
    click 200 200
    xdotool key Return
    wait_until 5 prompt_after "$before" && session_log | grep -q 'MD4' &&
        pass "the baud switch to 115200, and a prompt after it" ||
        fail "no prompt after the baud switch: $(session_log | tail -n 5)"

    # Read on the ROM page: 64 KiB of the flash into DF_00000000.bin.
    click 455 65
    sleep 0.3
    click 535 120
    xdotool key ctrl+a
    xdotool type '$00010000'
    click 559 351
    if wait_until 30 dump_done && cmp -s "$app/DF_00000000.bin" <(head -c 65536 "$tmp/rom.bin"); then
        pass "Read on the ROM page wrote the drive's memory"
    else
        fail "Read on the ROM page: $(stat -c %s "$app/DF_00000000.bin" 2>/dev/null || echo no) bytes"
    fi
    # "Reading is complete" is answered.
    if wait_until 10 two_windows; then
        xdotool windowfocus --sync "$(windows | tail -n 1)"
        xdotool key Return
        wait_until 5 one_window || fail "the box after the dump did not close"
    else
        fail "no box after the dump"
    fi

    python3 "$close_window" "$window"
    if wait_until 10 eval '! kill -0 $terminal_pid 2>/dev/null'; then
        pass "the close box ended the program"
    else
        fail "the program is still running after its close box"
    fi
    grep -q '^DataBits=8' "$app/Terminal.ini" && pass "Terminal.ini written in the program's folder" ||
        fail "Terminal.ini: $(cat "$app/Terminal.ini")"
    $wine reg query 'HKCU\Software\marvoli-terminal\TfmMain' 2>/dev/null | grep -q 'NormPos' &&
        pass "the placement in the registry (HKCU\\Software\\marvoli-terminal\\TfmMain)" ||
        fail "no placement in the registry"
fi
stop_drive
