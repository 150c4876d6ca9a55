/* What a program of the stand-in BIOS calls: the BIOS functions through the A0, B0 and C0
 * vectors (bios_calls.S) and the system calls. */
#ifndef STANDIN_BIOS_H
#define STANDIN_BIOS_H

/* A0 */
int putchar(int c);
int puts(const char *s);
int printf(const char *fmt, ...);

/* B0: events. A handle is 0xF1000000 | index; 0xFFFFFFFF when no block is free. */
#define EV_MODE_CALL 0x1000u /* DeliverEvent calls the handler */
#define EV_MODE_MARK 0x2000u /* DeliverEvent marks the event delivered */
#define EV_VBLANK_CLASS 0xF2000003u
#define EV_VBLANK_SPEC  0x0002u
unsigned DeliverEvent(unsigned class_id, unsigned spec);
unsigned OpenEvent(unsigned class_id, unsigned spec, unsigned mode, void (*handler)(void));
unsigned CloseEvent(unsigned handle);
unsigned WaitEvent(unsigned handle);
unsigned TestEvent(unsigned handle);
unsigned EnableEvent(unsigned handle);
unsigned DisableEvent(unsigned handle);

/* B0: threads. A handle is 0xFF000000 | index; the boot thread is 0xFF000000. */
#define MAIN_THREAD 0xFF000000u
unsigned OpenThread(void (*entry)(void), unsigned sp, unsigned gp);
unsigned CloseThread(unsigned handle);
unsigned ChangeThread(unsigned handle);

/* B0 text output */
int b0_putchar(int c);
int b0_puts(const char *s);

/* C0 */
unsigned ChangeClearRCnt(unsigned counter, unsigned flag);

/* System calls: 1 and 2 are the critical sections; 0 is the BIOS's own (it answers how many it
 * has taken). */
unsigned EnterCriticalSection(void);
void ExitCriticalSection(void);
unsigned SystemCall0(void);

#endif
