#!/usr/bin/env bash
# Exits 0 when this machine's kernel runs 32-bit x86 programs (and so 32-bit Wine), non-zero when
# not: some virtual machines run 64-bit code only (execve of a 32-bit program fails with
# "Exec format error"). Needs binutils.
set -uo pipefail
command -v as >/dev/null 2>&1 && command -v ld >/dev/null 2>&1 || exit 1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# A program that only calls exit(0) through the 32-bit system call gate.
printf '.globl _start\n_start:\n movl $1, %%eax\n xorl %%ebx, %%ebx\n int $0x80\n' >"$dir/probe.s"
as --32 -o "$dir/probe.o" "$dir/probe.s" 2>/dev/null && ld -m elf_i386 -o "$dir/probe" "$dir/probe.o" 2>/dev/null || exit 1
"$dir/probe" 2>/dev/null
