#!/usr/bin/env bash
# Lists the USB and ACM serial adapters present (ttyUSB*, ttyACM*), shows how to make one of them a
# COM port of the kit, and warns about each one the user cannot read and write. Prints nothing
# when there is none. Exit status 0 when at least one adapter was found, 1 when none.
#
# KIT_DEV_DIR: test seam, the folder searched instead of /dev.
set -uo pipefail
dev_dir=${KIT_DEV_DIR:-/dev}

shopt -s nullglob
adapters=("$dev_dir"/ttyUSB* "$dev_dir"/ttyACM*)
[ ${#adapters[@]} -gt 0 ] || exit 1

user=$(id -un 2>/dev/null || id -u)
echo "Serial adapters found: ${adapters[*]}"
echo "Without COMPORT_DIR the updater's COM1: is /dev/ttyS0, COM2: /dev/ttyS1 and so on, not these."
echo "To use ${adapters[0]} as COM3:, for example:"
echo "    mkdir -p ~/ports && ln -s ${adapters[0]} ~/ports/COM3 && export COMPORT_DIR=~/ports"
echo "then start again and choose \"COM3:\"."

# The groups this process has now, and those the user will have at the next login.
session_groups=" $(id -Gn 2>/dev/null) "
account_groups=" $(id -Gn "$user" 2>/dev/null) "
for dev in "${adapters[@]}"; do
    # test -r/-w ask the kernel (access), so they answer for this user, groups and root included.
    [ -r "$dev" ] && [ -w "$dev" ] && continue
    group=$(stat -L -c %G "$dev" 2>/dev/null || echo "?")
    mode=$(stat -L -c '%A %U:%G' "$dev" 2>/dev/null)
    echo "Warning: you ($user) cannot read and write $dev ($mode)."
    if [ "$group" = "?" ]; then
        continue
    elif [ "$group" = root ]; then
        echo "    Only root may use it as it is set up (group root)."
    elif [[ $session_groups == *" $group "* ]]; then
        echo "    Its permissions do not let its group $group read and write it."
    elif [[ $account_groups == *" $group "* ]]; then
        echo "    You are in the group $group, but not yet in this session: log out and in again."
    else
        echo "    Join its group: sudo usermod -aG $group $user, then log out and in again."
    fi
done
exit 0
