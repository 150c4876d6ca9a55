/* Kernel threads: the thread control blocks behind the table of tables (word 0x110, size at
 * 0x114), the process control block behind word 0x108 whose first word is the running thread's
 * block, and the B0 functions OpenThread (0Eh) and CloseThread (0Fh). ChangeThread (10h) is a
 * system call (kernel_asm.S). A handle is 0xFF000000 | index; thread 0 is the boot thread. */
#include "kernel.h"

#define RAM32(a) (*(volatile u32 *)(0x80000000u | (a)))

/* SR as a thread starts with it once popped: interrupts on, interrupt-controller line enabled. */
#define K_THREAD_SR 0x00000404u

KTcb k_tcbs[K_THREADS];
u32 k_pcb[4];

void k_threads_init(void) {
  for (u32 i = 0; i < K_THREADS; ++i)
    k_tcbs[i].status = K_TCB_FREE;
  k_tcbs[0].status = K_TCB_USED;
  k_pcb[0] = (u32)&k_tcbs[0];
  RAM32(K_TOT_PCB) = (u32)k_pcb;
  RAM32(K_TOT_PCB_SIZE) = sizeof k_pcb;
  RAM32(K_TOT_TCB) = (u32)k_tcbs;
  RAM32(K_TOT_TCB_SIZE) = sizeof k_tcbs;
}

/* A thread that starts at pc with the given stack and global pointer; 0xFFFFFFFF when every block
 * is in use. */
u32 k_open_thread(u32 pc, u32 sp, u32 gp) {
  volatile KTcb *t = (volatile KTcb *)RAM32(K_TOT_TCB);
  const u32 n = RAM32(K_TOT_TCB_SIZE) / sizeof(KTcb);
  for (u32 i = 0; i < n; ++i) {
    if (t[i].status != K_TCB_FREE)
      continue;
    for (u32 r = 0; r < 32; ++r)
      t[i].reg[r] = 0;
    t[i].reg[28] = gp;
    t[i].reg[29] = sp;
    t[i].reg[30] = sp;
    t[i].pc = pc;
    t[i].hi = 0;
    t[i].lo = 0;
    t[i].sr = K_THREAD_SR;
    t[i].cause = 0;
    t[i].status = K_TCB_USED;
    return K_THREAD_HANDLE | i;
  }
  return 0xFFFFFFFFu;
}

/* 0 for an index past the last block. */
u32 k_close_thread(u32 handle) {
  const u32 i = handle & 0xFFFFu;
  if (i >= RAM32(K_TOT_TCB_SIZE) / sizeof(KTcb))
    return 0;
  ((volatile KTcb *)RAM32(K_TOT_TCB))[i].status = K_TCB_FREE;
  return 1;
}
