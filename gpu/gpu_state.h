/* The GPU's register state and the command processor's progress, shared by the GPU's own files
 * and read directly (between guest instructions) by display timing, the primitive executor, the
 * widescreen engine and diagnostics. Compiles as C and C++. */
#ifndef FERRULE_GPU_GPU_STATE_H
#define FERRULE_GPU_GPU_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_VRAM_W 1024u
#define GPU_VRAM_H 512u
#define GPU_VRAM_PIXELS (GPU_VRAM_W * GPU_VRAM_H)
#define GPU_CMD_BUF_WORDS 16
#define GPU_NO_SOURCE 0xFFFFFFFFu /* gp0 source address: none */

/* gp0_state */
enum {
  GP0_IDLE = 0,         /* the next word is a command */
  GP0_PARAMS = 1,       /* collecting parameters into gp0_cmd_buf */
  GP0_CPU_TO_VRAM = 2,  /* data words of a CPU-to-VRAM transfer */
  GP0_POLYLINE = 3,     /* monochrome polyline vertices */
  GP0_POLYLINE_SHADED = 4
};

typedef struct GpuState {
  /* Draw mode (GP0 E1h; textured polygons copy their page attribute here too). */
  uint32_t texpage_x;          /* texture page x base, units of 64 pixels (0-15) */
  uint32_t texpage_y;          /* texture page y base, 0 or 1 (x 256 lines) */
  uint32_t semi_transparency;  /* blend mode 0-3 */
  uint32_t texpage_colors;     /* 0 4-bit CLUT, 1 8-bit CLUT, 2 15-bit direct */
  uint32_t dither_enabled;
  uint32_t draw_to_display;    /* drawing to the displayed area allowed */
  uint32_t texture_disable;
  uint32_t rect_flip_x;        /* E1h bit 12: textured rectangles walk u right to left */
  uint32_t rect_flip_y;        /* E1h bit 13: textured rectangles walk v bottom to top */
  uint32_t texture_window_value; /* low 20 bits of the last E2h */
  uint32_t draw_area_left, draw_area_top;     /* E3h, 10 bits each */
  uint32_t draw_area_right, draw_area_bottom; /* E4h, inclusive, 10 bits each */
  int32_t draw_offset_x, draw_offset_y;       /* E5h, 11-bit signed */
  uint32_t set_mask_bit, check_mask_bit;      /* E6h bits 0 and 1 */
  /* Display control (GP1). */
  uint32_t display_disabled;   /* GP1(03h) bit 0 */
  uint32_t irq1_flag;          /* GPUSTAT bit 24 */
  uint32_t dma_direction;      /* GP1(04h), 0-3 */
  uint32_t display_area_x;     /* 10 bits */
  uint32_t display_area_y;     /* 9 bits */
  uint32_t h_display_x1, h_display_x2; /* dot-clock cycles, 12 bits each */
  uint32_t v_display_y1, v_display_y2; /* scanlines, 10 bits each */
  uint32_t hres1;              /* 0-3: 256, 320, 512, 640 */
  uint32_t hres2;              /* 1: 368-pixel mode */
  uint32_t vres;               /* 1: 480-line interlaced */
  uint32_t video_mode;         /* 0 NTSC, 1 PAL */
  uint32_t display_depth;      /* 1: 24-bit display */
  uint32_t vertical_interlace;
  uint32_t reverse_flag;       /* GP1(08h) bit 7 */
  uint32_t interlace_field;    /* GPUSTAT bit 13 */
  uint32_t lcf;                /* GPUSTAT bit 31, toggled at each VBlank */
  uint32_t gpuread_latch;      /* GPUREAD outside a VRAM-to-CPU transfer */
  /* Command processor. */
  uint32_t gp0_state;
  uint32_t gp0_cmd_buf[GPU_CMD_BUF_WORDS];
  int32_t gp0_words_collected, gp0_words_needed;
  uint32_t gp0_next_source_addr; /* guest address of the next GP0 word */
  uint32_t gp0_cmd_source_addr;  /* guest address of the current command's first word */
  uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h;
  uint16_t vram_write_col, vram_write_row;
  uint32_t vram_write_remaining; /* data words still expected */
  uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h;
  uint16_t vram_read_col, vram_read_row;
  uint32_t vram_read_active;     /* GPUSTAT bit 27 */
  uint32_t polyline_has_prev;    /* 0 none, 1 have a vertex, 2 shaded: colour received */
  uint32_t polyline_semi_trans;
  uint16_t polyline_color, polyline_prev_c;
  int32_t polyline_prev_x, polyline_prev_y; /* draw offset applied */
  /* 24-bit display bookkeeping. */
  uint32_t s_d24_upload_x1;    /* right edge of wide 24-bit uploads, 0..1024 */
  int32_t s_d24_present_hold;  /* frames the presenter holds the previous picture */
  uint32_t s_d24_prev_disp_h;  /* height of the last non-empty vertical range */
  /* The polyline colours as 24-bit command colours (lines keep 8 bits up to the dither); the
   * snapshot section holds their 15-bit forms above, from which a load restores them. */
  uint32_t polyline_color24, polyline_prev_c24;
} GpuState;

extern GpuState g_gpu;

/* The last up to 4 distinct display x positions set by GP1(05h), oldest first; kept across
 * resets. */
extern uint32_t ws_fb_base[4];
extern int32_t ws_fb_n;

/* Between the GPU's own files. */
void gpu_display_reset(void);                 /* the GPUSTAT poll counter (gpu_reset_state) */
void gp0_execute_command(void);               /* the complete command in gp0_cmd_buf */
void gpu_drop_upload_run(void);               /* after g_gpu changed other than by a GP0/GP1 word */
void gpu_push_video_timing(void);             /* the display registers to the video clock (core) */

#ifdef __cplusplus
}
#endif
#endif
