# Sourced by the CI scripts that compare the answers of two builds line by line.

# first_difference A B: the number of the first line where the files differ, or nothing.
first_difference() {
  awk 'NR == FNR { a[FNR] = $0; n = FNR; next }
       a[FNR] != $0 { print FNR; found = 1; exit }
       END { if (!found && FNR < n) print FNR + 1 }' "$1" "$2"
}
