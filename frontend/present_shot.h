/* Screenshots of the next presented frame. Any thread requests one; the presenter that draws the
 * next frame takes the request, captures what it rendered and reports through a completion
 * counter that the requester polls:
 *   requester: present_shot_request, poll present_shot_seq until it changes, present_shot_ok
 *   presenter: present_shot_take once per presented frame, capture, present_shot_done */
#ifndef FERRULE_FRONTEND_PRESENT_SHOT_H
#define FERRULE_FRONTEND_PRESENT_SHOT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDL_Renderer SDL_Renderer;

/* 0 for a null or empty path, in a headless run or with the Vulkan renderer; else keeps the path
 * (at most 511 characters; a later request before the take replaces it) and returns 1. */
int present_shot_request(const char *path);
/* The request of a client that names only the file: a bare name (no separator, drive, "..",
 * control character, at most 255 bytes) in the "screenshots" folder of the writable state folder,
 * which is created. 0 when the name is refused, no state folder is set, or the request is. */
int present_shot_request_name(const char *name);
/* 1 with the pending path copied into buf (cut to size - 1 characters) and the request cleared;
 * 0 when none waits, buf is null or size <= 0. */
int present_shot_take(char *buf, int size);
/* Stores the result (ok != 0), then counts the screenshot. */
void present_shot_done(int ok);
uint32_t present_shot_seq(void);
int present_shot_ok(void);

/* The software presenter's capture, after the picture and the on-screen display were drawn and
 * before the present: when a request waits, the whole render target as a new PNG file at the
 * requested path (never replacing a file), then present_shot_done. A failure is reported on
 * stderr with the path. */
void present_shot_capture(SDL_Renderer *renderer);

#ifdef __cplusplus
}
#endif

#endif
