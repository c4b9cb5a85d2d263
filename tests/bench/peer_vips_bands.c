/* The libvips peer of W7: each photo read once, cut into N bands, each band
 * saved as AVIF (heifsave, AV1) or JPEG XL (jxlsave), in one process.
 *
 * usage: peer_vips_bands avif|jxl Q BANDS OUTDIR PHOTO...
 * AVIF as avifenc and qelvar-cut make it: 8 bits, 4:4:4, speed 8 (effort 1).
 * Threads: VIPS_CONCURRENCY. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vips/vips.h>

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0]) || argc < 6) {
        fprintf(stderr, "usage: %s avif|jxl Q BANDS OUTDIR PHOTO...\n", argv[0]);
        return 2;
    }
    const int avif = strcmp(argv[1], "avif") == 0, q = atoi(argv[2]), bands = atoi(argv[3]);
    for (int i = 5; i < argc; ++i) {
        VipsImage *photo = vips_image_new_from_file(argv[i], "access", VIPS_ACCESS_RANDOM, NULL), *memory = NULL;
        /* Decoded once, into memory, as the other commands hold it. */
        if (!photo || !(memory = vips_image_copy_memory(photo))) vips_error_exit(NULL);
        const int w = memory->Xsize, h = memory->Ysize;
        for (int k = 0; k < bands; ++k) {
            const int top = h * k / bands, bottom = h * (k + 1) / bands;
            VipsImage* band;
            char out[4096];
            snprintf(out, sizeof out, "%s/%05d%02d.%s", argv[4], i - 5, k, avif ? "avif" : "jxl");
            if (vips_crop(memory, &band, 0, top, w, bottom - top, NULL)) vips_error_exit(NULL);
            const int failed =
                avif ? vips_heifsave(band, out, "Q", q, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "effort", 1,
                                     "bitdepth", 8, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, "encoder",
                                     VIPS_FOREIGN_HEIF_ENCODER_AOM, NULL)
                     : vips_jxlsave(band, out, "Q", q, NULL);
            if (failed) vips_error_exit(NULL);
            g_object_unref(band);
        }
        g_object_unref(memory);
        g_object_unref(photo);
    }
    vips_shutdown();
    return 0;
}
