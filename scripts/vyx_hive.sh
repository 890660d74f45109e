# Sourced by scripts that set up a world where VYX is installed (the demo, the start-up benchmark).
# write_vyx_hive HIVE_FILE INSTALL_DIR DEVICE_DIR: the machine hive that registers VYX in
# INSTALL_DIR and names DEVICE_DIR/COM3 to COM6 as the serial ports COM3 to COM6.

# A .reg text: backslashes and quotes escaped.
reg_text() { local text=${1//\\/\\\\}; printf '%s' "${text//\"/\\\"}"; }

write_vyx_hive() {
  local hive_file=$1 install_dir=$2 device_dir=$3 number
  {
    echo 'Windows Registry Editor Version 5.00'
    echo
    echo '[HKEY_LOCAL_MACHINE\Software\Falmoria\VYX]'
    echo "\"InstallDir\"=\"$(reg_text "$install_dir")\""
    echo
    echo '[HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM]'
    for number in 3 4 5 6; do echo "\"$(reg_text "$device_dir/COM$number")\"=\"COM$number\""; done
  } >"$hive_file"
}
