# Sourced by the CI scripts: the test command of README.md, run as a reader pastes it.

# readme_test_command: prints the one indented line of README.md that runs ctest.
readme_test_command() {
  local command
  command=$(sed -n 's/^    \(cmake -S .*ctest .*\)$/\1/p' README.md)
  if [[ -z $command || $(wc -l <<<"$command") -ne 1 ]]; then
    echo "README.md has no single test command (an indented line that runs ctest)" >&2
    return 1
  fi
  printf '%s\n' "$command"
}

# run_test_command: runs that command from the current folder. It is a list of commands
# joined by &&, and a shell of its own gives the status of the whole list: under set -e a
# failure inside such a list, but for its last command, would not stop the caller.
run_test_command() {
  local command
  command=$(readme_test_command) || return 1
  echo "+ ${command}"
  bash -c "$command"
}
