"""The files of the source tree, and the report of a fault list, for the checks of the
documentation."""
import os
import subprocess


def source_files(source):
    """The files git tracks in SOURCE (relative paths; what a test run leaves behind does not
    count); without git, the files on disk without the build trees (build*) and hidden folders
    other than .ci."""
    try:
        out = subprocess.run(['git', '-C', source, 'ls-files', '-z', '--cached'],
                             capture_output=True, check=True).stdout
        return [name for name in out.decode('utf-8', 'surrogateescape').split('\0')
                if name and os.path.exists(os.path.join(source, name))]
    except (OSError, subprocess.CalledProcessError):
        pass
    files = []
    for top, dirs, names in os.walk(source):
        dirs[:] = [d for d in dirs
                   if not (top == source and d.startswith('build')) and (not d.startswith('.') or d == '.ci')]
        files += [os.path.relpath(os.path.join(top, name), source) for name in names]
    return files


def report(faults, summary):
    """Prints each fault, then SUMMARY with their count; the exit status: 1 when there is one."""
    for fault in faults:
        print(fault)
    print(summary + (f', {len(faults)} faults' if faults else ', no fault'))
    return 1 if faults else 0
