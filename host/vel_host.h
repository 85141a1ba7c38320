/* The Velmora host interface, exactly as far as codec_trelwa uses it.
 *
 * Plain C data and functions only: this is the whole boundary between a module and the host. A module
 * fills the records below as static data and calls the functions; the host layer (libvelhost) implements
 * the functions and exports them, so a module's references resolve when the host opens it.
 *
 * Ownership is written next to every pointer: who allocates, who frees, which thread may call.
 * Unless stated otherwise the host may call into a module from any thread, but drives each translator
 * instance from one thread at a time.
 */
#ifndef VEL_HOST_H
#define VEL_HOST_H

#include <stddef.h>

#define VEL_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- formats and codecs --------------------------------------------------------------------------- */

enum { VEL_MEDIA_AUDIO = 1 };
enum { VEL_FRAME_VOICE = 2 };

/* A host format object. Allocated and freed by the host; modules only read it and store pointers to it. */
struct vel_format {
    const char *name; /* "slin", "g729", ...: host-owned text */
    int media_type;   /* VEL_MEDIA_AUDIO */
    int sample_rate;  /* 8000 */
};

/* The host's current format objects. The host may point them at other objects at any time while no
 * translator call is running; modules read them afresh whenever they need them. */
extern VEL_API struct vel_format *vel_format_slin;
extern VEL_API struct vel_format *vel_format_g729;

/* The codec at one end of a translator. */
struct vel_codec_desc {
    const char *name; /* module-owned static text */
    int media_type;   /* VEL_MEDIA_AUDIO */
    int sample_rate;
};

/* ---- frames --------------------------------------------------------------------------------------- */

struct vel_frame {
    int frametype;             /* VEL_FRAME_VOICE */
    struct vel_format *format; /* host-owned format object */
    int datalen;               /* bytes at data */
    int samples;               /* samples the data stands for */
    const char *src;           /* static text naming the maker; owned by the maker */
    const void *data;          /* owned by the frame's maker: for frames given to framein, valid only during the
                                  call; for frames returned by a translator, valid until the next call on the
                                  same instance; for sample frames, static */
};

/* ---- translators ---------------------------------------------------------------------------------- */

struct vel_translator;

/* One stream's translator instance. Allocated, zeroed and freed by the host. */
struct vel_trans_pvt {
    const struct vel_translator *t; /* the record this instance was made from; module-owned static data */
    void *pvt;                      /* private area of t->desc_size bytes, zeroed; host allocates and frees it */
    unsigned char *outbuf;          /* output buffer of t->buf_size bytes, zeroed, suitably aligned for int16
                                       samples; host allocates and frees it */
    int samples;                    /* free for the translator's use; see vel_trans_frameout */
    int datalen;                    /* bytes of output waiting in outbuf */
    void *host_data;                /* the host's own bookkeeping: modules never touch it */
};

/* A translator: static data of the module, kept by the host from a successful registration until
 * vel_unregister_translator. Every callback is called on the thread that drives the instance. */
struct vel_translator {
    char name[80];
    struct vel_codec_desc src_codec;
    struct vel_codec_desc dst_codec;
    const char *format; /* name of the output format; module-owned static text */

    /* Initialises a new instance's private area; 0 on success. */
    int (*newpvt)(struct vel_trans_pvt *pvt);
    /* Takes one input frame (borrowed for the call); 0 on success, -1 on failure. */
    int (*framein)(struct vel_trans_pvt *pvt, struct vel_frame *f);
    /* Optional. Returns the outgoing frame (owned by the host, see vel_trans_frameout) or NULL. When absent
     * the host emits outbuf as one frame of pvt->datalen bytes and pvt->samples samples, and resets both
     * to 0. */
    struct vel_frame *(*frameout)(struct vel_trans_pvt *pvt);
    /* Optional. Called before the host frees the instance. */
    void (*destroy)(struct vel_trans_pvt *pvt);
    /* Returns a static sample input frame, owned by the module. Any thread. */
    struct vel_frame *(*sample)(void);

    int buffer_samples; /* input buffer size in samples */
    int buf_size;       /* output buffer size in bytes */
    size_t desc_size;   /* private area size in bytes */
};

/* Host-owned module handle: opaque to modules, valid from vel_module_register to vel_module_unregister. */
struct vel_module;

/* Registers a translator of the module `mod`. 0 on success; nonzero when refused (then nothing is kept).
 * The record must stay valid and unchanged while registered. Any thread. */
VEL_API int __vel_register_translator(struct vel_translator *t, struct vel_module *mod);
/* Withdraws a registered translator; 0 on success, -1 if it was not registered. Any thread. */
VEL_API int vel_unregister_translator(struct vel_translator *t);

/* Makes the instance's outgoing frame from its outbuf and returns it. The frame lives inside the instance
 * (host-owned) and is valid until the next call on that instance. A non-zero datalen or samples is used
 * as given and leaves the instance's own count untouched; a zero one takes the instance's count and
 * resets it to 0. Returns NULL when there is nothing to emit. Instance's thread only. */
VEL_API struct vel_frame *vel_trans_frameout(struct vel_trans_pvt *pvt, int datalen, int samples);

/* ---- logging -------------------------------------------------------------------------------------- */

/* printf-style log line. Levels: 2 notice, 3 error. file, function: static texts of the caller. Any thread. */
VEL_API void vel_log(int level, const char *file, int line, const char *function, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

/* ---- console -------------------------------------------------------------------------------------- */

enum { VEL_CLI_INIT = -2, VEL_CLI_GENERATE = -3 };

/* Arguments of a console handler call. Host-owned; valid during the call only. */
struct vel_cli_args {
    int fd; /* the console's file descriptor; write to it with vel_cli */
    int argc;
    const char *const *argv; /* the command's words */
    const char *line;        /* the whole command line */
    const char *word;        /* VEL_CLI_GENERATE: the word being completed */
    int pos;                 /* VEL_CLI_GENERATE: its index in argv */
    int n;                   /* VEL_CLI_GENERATE: which completion is asked for */
};

/* A console command: static data of the module, kept by the host while registered. */
struct vel_cli_entry {
    const char *command; /* static text; set by the handler on VEL_CLI_INIT */
    const char *usage;   /* static text; set by the handler on VEL_CLI_INIT */
    const char *summary; /* static text */
    /* cmd VEL_CLI_INIT: fill command and usage (args may be NULL). VEL_CLI_GENERATE: return the n-th completion,
     * a string the host frees with free(), or NULL. Anything else: run the command; NULL means success.
     * Called on the thread that runs the command. */
    char *(*handler)(struct vel_cli_entry *e, int cmd, struct vel_cli_args *a);
};

/* Registers `count` entries of module `mod`; the host calls each handler with VEL_CLI_INIT first.
 * 0 on success, -1 when any entry is refused (then none is kept). Any thread. */
VEL_API int __vel_cli_register_multiple(struct vel_cli_entry *entries, int count, struct vel_module *mod);
/* Withdraws entries; 0 on success, -1 if any was not registered. Any thread. */
VEL_API int vel_cli_unregister_multiple(struct vel_cli_entry *entries, int count);
/* printf-style output to a console file descriptor. */
VEL_API void vel_cli(int fd, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* ---- modules -------------------------------------------------------------------------------------- */

/* The module record: static data of the module, announced from its load-time constructor and withdrawn from
 * its unload-time destructor. The host fills `self`; everything else is the module's. */
struct vel_module_info {
    struct vel_module *self; /* host-owned handle, filled by vel_module_register */
    int (*load)(void);       /* called once after the record is announced; 0 on success */
    int (*reload)(void);
    int (*unload)(void);         /* withdraws what load registered */
    const char *name;            /* static text */
    const char *description;     /* static text */
    unsigned int flags;          /* host-defined meaning */
    unsigned char load_priority; /* host-defined meaning */
    unsigned int support_level;  /* host-defined meaning */
    const void *reserved[4];     /* zero */
};

/* Called from the module's constructor while the host opens the module file. */
VEL_API void vel_module_register(struct vel_module_info *info);
/* Called from the module's destructor while the host closes the module file. */
VEL_API void vel_module_unregister(struct vel_module_info *info);

#ifdef __cplusplus
}
#endif

#endif /* VEL_HOST_H */
