# The entry point of the test programs, which are only read, never run.
        .text
        .globl start
start:
        ret
