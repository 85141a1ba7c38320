/* A program outside the project that uses the installed library as any user would: through
 * g729/g729.h alone, built as C99.
 *   consumer encode IN.raw OUT.g729   16-bit little-endian 8 kHz mono in, 10-byte frames out; a last
 *                                     partial frame is padded with zeros
 *   consumer decode IN.g729 OUT.raw   10-byte frames (and a 2-byte SID at the very end) in
 * The encoder comes from g729_encoder_create, the decoder lives in memory of our own. */
#include <g729/g729.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int fail(const char *what, int code)
{
    fprintf(stderr, "consumer: %s: %s\n", what, code < 0 ? g729_strerror(code) : "failed");
    return 1;
}

static int encode(FILE *in, FILE *out)
{
    int error = 0;
    g729_encoder *encoder = g729_encoder_create(0, &error);
    unsigned char pair[2 * G729_FRAME_SAMPLES];
    size_t got;
    int status = 0;
    if (encoder == NULL) return fail("g729_encoder_create", error);
    while ((got = fread(pair, 1, sizeof pair, in)) > 1) {
        int16_t pcm[G729_FRAME_SAMPLES];
        unsigned char bytes[G729_MAX_FRAME_BYTES];
        size_t n;
        int length;
        memset(pcm, 0, sizeof pcm);
        for (n = 0; n < got / 2; ++n) pcm[n] = (int16_t)(pair[2 * n] | (pair[2 * n + 1] << 8));
        length = g729_encode(encoder, pcm, bytes, (int)sizeof bytes);
        if (length != G729_SPEECH_FRAME_BYTES) {
            status = fail("g729_encode", length);
            break;
        }
        fwrite(bytes, 1, (size_t)length, out);
    }
    g729_encoder_destroy(encoder);
    return status;
}

static int decode(FILE *in, FILE *out)
{
    const size_t size = g729_decoder_get_size();
    void *memory = malloc(size);
    g729_decoder *decoder = (g729_decoder *)memory;
    unsigned char bytes[G729_SPEECH_FRAME_BYTES];
    size_t got;
    int status = 0;
    int result = memory == NULL ? G729_ALLOC_FAIL : g729_decoder_init(memory, size, 0);
    if (result != G729_OK) {
        free(memory);
        return fail("g729_decoder_init", result);
    }
    while ((got = fread(bytes, 1, sizeof bytes, in)) > 0) {
        int16_t pcm[G729_FRAME_SAMPLES];
        unsigned char pair[2 * G729_FRAME_SAMPLES];
        int n;
        result = g729_decode(decoder, bytes, (int)got, pcm);
        if (result != G729_FRAME_SAMPLES) {
            status = fail("g729_decode", result);
            break;
        }
        for (n = 0; n < G729_FRAME_SAMPLES; ++n) {
            pair[2 * n] = (unsigned char)((unsigned)pcm[n] & 0xffu);
            pair[2 * n + 1] = (unsigned char)(((unsigned)pcm[n] >> 8) & 0xffu);
        }
        fwrite(pair, 1, sizeof pair, out);
    }
    free(memory);
    return status;
}

int main(int argc, char **argv)
{
    FILE *in;
    FILE *out;
    int status;
    if (argc != 4 || (strcmp(argv[1], "encode") != 0 && strcmp(argv[1], "decode") != 0)) {
        fprintf(stderr, "usage: consumer encode|decode IN OUT\n");
        return 2;
    }
    if (strcmp(g729_version_string(), G729_VERSION_STRING) != 0) {
        fprintf(stderr, "consumer: built with %s, running %s\n", G729_VERSION_STRING, g729_version_string());
        return 1;
    }
    in = fopen(argv[2], "rb");
    out = fopen(argv[3], "wb");
    if (in == NULL || out == NULL) {
        fprintf(stderr, "consumer: cannot open %s or %s\n", argv[2], argv[3]);
        return 1;
    }
    status = strcmp(argv[1], "encode") == 0 ? encode(in, out) : decode(in, out);
    fclose(in);
    if (fclose(out) != 0) status = 1;
    return status;
}
