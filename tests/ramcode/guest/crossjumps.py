#!/usr/bin/env python3
"""Writes a guest program whose functions jump and branch into each other's code.

    crossjumps.py OUT.S [SEED] [FUNCTIONS]

Hand-written code (BIOS kernels, libraries) shares tails and loops between functions; compiled C
does not, so our other guest programs barely have any. Every function here is a few blocks; each
block counts down a budget (s0) and leaves through its function's return when it is spent, mixes
a state word (s1) with ALU, multiply and memory work, and ends by falling into the next block, a
jump or a conditional branch to a block of any function, a call, or a jump through a table (one
bounded by a mask, one whose index comes back from memory, so no bound is found). The budget ends
every run. The same seed gives the same program.
"""
import random
import sys


def program(seed, functions):
    rng = random.Random(seed)
    blocks = {f: rng.randrange(3, 9) for f in range(functions)}
    every = [(f, b) for f in blocks for b in range(blocks[f])]
    label = lambda f, b: f"B{f}_{b}"  # noqa: E731
    out = [f"# crossjumps.py, seed {seed}, {functions} functions", ".set noreorder", ".set noat", ".text",
           ".globl main", "main:", "  addiu $sp, $sp, -16", "  sw $ra, 12($sp)", "  li $s0, 4000",
           f"  li $s1, {rng.randrange(1 << 30)}", "  la $s3, scratch"]
    for f in range(functions):
        out += [f"  jal F{f}", "  nop", "  li $s0, 400"]
    out += ["  lw $ra, 12($sp)", "  addiu $sp, $sp, 16", "  move $v0, $s1", "  jr $ra", "  nop"]
    tables = []

    def mix():
        c = rng.randrange(1, 0x7FFF)
        return rng.choice([
            [f"  addiu $s1, $s1, {c}"],
            [f"  xori $s1, $s1, {c}"],
            ["  sll $t0, $s1, 3", "  xor $s1, $s1, $t0"],
            ["  srl $t0, $s1, 5", "  addu $s1, $s1, $t0"],
            # the load's result is used after its delay slot: the interpreter shows the slot only
            # in the kernel area, translated code everywhere
            ["  andi $t0, $s1, 0xFC", "  addu $t0, $t0, $s3", "  lw $t1, 0($t0)", "  nop", "  addu $s1, $s1, $t1",
             "  sw $s1, 0($t0)"],
            ["  li $t0, 0x9E3779B1", "  multu $s1, $t0", "  mflo $t1", "  mfhi $t2", "  xor $s1, $t1, $t2"]])

    for f in range(functions):
        out += [f".globl F{f}", f"F{f}:"]
        for b in range(blocks[f]):
            last = b == blocks[f] - 1
            out += [f"{label(f, b)}:", "  addiu $s0, $s0, -1", f"  blez $s0, X{f}", "  nop"] + mix()
            r = rng.random()
            to = label(*rng.choice(every))
            if r < 0.25:
                pass   # into the next block (or the return after the last one)
            elif r < 0.5:
                out += [f"  j {to}", "  addiu $s1, $s1, 1"]
            elif r < 0.7:
                out += [f"  andi $t0, $s1, {1 << rng.randrange(8)}", f"  bnez $t0, {to}", "  xori $s1, $s1, 0x55"]
            elif r < 0.8:
                out += ["  addiu $sp, $sp, -8", "  sw $ra, 4($sp)", f"  jal F{rng.randrange(functions)}", "  nop",
                        "  lw $ra, 4($sp)", "  addiu $sp, $sp, 8"]
            elif r < 0.9:
                t = len(tables)
                tables.append([label(*rng.choice(every)) for _ in range(4)])
                out += [f"  la $t0, T{t}", "  andi $t1, $s1, 3", "  sll $t1, $t1, 2", "  addu $t0, $t0, $t1",
                        "  lw $t0, 0($t0)", "  nop", "  jr $t0", "  nop"]
            else:
                t = len(tables)
                tables.append([label(f, rng.randrange(blocks[f])) for _ in range(3)])
                out += ["  srl $t1, $s1, 7", "  andi $t1, $t1, 1", "  sw $t1, 0($s3)", "  lw $t1, 0($s3)",
                        f"  la $t0, T{t}", "  sll $t1, $t1, 2", "  addu $t0, $t0, $t1", "  lw $t0, 0($t0)", "  nop",
                        "  jr $t0", "  nop"]
            if last and r >= 0.25:
                out += [f"  b X{f}", "  nop"]
        out += [f"X{f}:", "  jr $ra", "  nop"]
    out += [".data", ".align 2"]
    for t, targets in enumerate(tables):
        out += [f"T{t}:"] + [f"  .word {x}" for x in targets] + ["  .word 0"]
    out += [".bss", ".align 2", "scratch: .space 1024"]
    return "\n".join(out) + "\n"


if __name__ == "__main__":
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    functions = int(sys.argv[3]) if len(sys.argv) > 3 else 14
    with open(sys.argv[1], "w") as f:
        f.write(program(seed, functions))
