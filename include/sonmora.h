/*
 * sonmora: real-time voice enhancement.
 *
 * The C interface of the tidewell voice processor (handles, configuration,
 * per-frame processing, settings) and, for C++ hosts, the logging classes
 * through which a host installs its own log sink.
 */
#ifndef SONMORA_H
#define SONMORA_H

#ifdef __cplusplus
#include <cstddef>
#else
#include <stdbool.h>
#include <stddef.h>
#endif

/* Laid out by hand: the enumeration macro and the field comments read as tables. */
/* clang-format off */
#if defined(_WIN32)
#  if defined(SONMORA_BUILDING_LIBRARY)
#    define SMR_EXPORT __declspec(dllexport)
#  else
#    define SMR_EXPORT __declspec(dllimport)
#  endif
#else
#  define SMR_EXPORT __attribute__((visibility("default")))
#endif

/* Hosts may pass any int where an enumeration is expected; in C++ the
 * enumerations are given int as their underlying type so that every such
 * value is representable (and rejected by the library where invalid). */
#ifdef __cplusplus
#  define SMR_ENUM(name) enum name : int
#else
#  define SMR_ENUM(name) enum name
#endif

#ifdef __cplusplus
#  define SMR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#  define SMR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Result of every call that reports a status. */
typedef SMR_ENUM(smr_error_code) {
    SMR_ERROR_NONE = -10000,
    SMR_ERROR_HANDLE_NULL = -9999,
    SMR_ERROR_DATA_NULL = -9998,
    SMR_ERROR_DATA_LENGTH = -9997,
    SMR_ERROR_NUM_CHANNELS = -9996,
    SMR_ERROR_SAMPLE_RATE = -9995,
    SMR_ERROR_SPATIAL_QUALITY = -9994,
    SMR_ERROR_INVALID_ROOM_ID = -9993,
    SMR_ERROR_INVALID_PARTICIPANT_ID = -9992,
    SMR_ERROR_INVALID_CONTROL = -9991,
    SMR_ERROR_INVALID_VALUE = -9990,
    SMR_ERROR_INVALID_HEADING = -9989,
    SMR_ERROR_NO_INPUT_AUDIO = -9987,
    SMR_ERROR_PARTICIPANT_TYPE = -9986,
    SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED = -9985,
    SMR_ERROR_MULTISTREAM_MODE = -9978,
    SMR_ERROR_INVALID_STREAM_ID = -9977
} smr_error_code;

/* Severity of a log message, and the logger's minimum level. */
typedef SMR_ENUM(smr_log_level) {
    SMR_LOG_VERBOSE = 0,
    SMR_LOG_DEBUG = 1,
    SMR_LOG_INFO = 2,
    SMR_LOG_WARNING = 3,
    SMR_LOG_ERROR = 4
} smr_log_level;

typedef SMR_ENUM(smr_tw_anc_mode) {
    SMR_TW_ANC_MODE_OFF = 1,
    SMR_TW_ANC_MODE_HIGH = 2,
    SMR_TW_ANC_MODE_LOW = 3
} smr_tw_anc_mode;

typedef SMR_ENUM(smr_tw_vad_mode) {
    SMR_TW_VAD_MODE_FREQUENCY = 1,
    SMR_TW_VAD_MODE_FREQUENCY_AMPLITUDE = 2,
    SMR_TW_VAD_MODE_PRIMARY_SPEAKER = 3
} smr_tw_vad_mode;

/* The setting that smr_tw_set_config / smr_tw_get_config address. */
typedef SMR_ENUM(smr_tw_mutable_config) {
    SMR_TW_CONFIG_ANC_MODE = 1,
    SMR_TW_CONFIG_AEQ_ENABLED = 2,
    SMR_TW_CONFIG_AGC_ENABLED = 3,
    SMR_TW_CONFIG_ANC_MIX = 4,
    SMR_TW_CONFIG_BSD_LOW_VAD_THRESHOLD = 5,
    SMR_TW_CONFIG_BSD_INACTIVE_SPEECH_COOLDOWN = 6,
    SMR_TW_CONFIG_VAD_MODE = 7
} smr_tw_mutable_config;

/* Configuration of a handle; smr_tw_get_default_config() gives the defaults. */
typedef struct smr_tw_config {
    int input_sample_rate;            /* Hz, positive multiple of 100 */
    int output_sample_rate;           /* Hz, positive multiple of 100, at most 96000 */
    smr_tw_anc_mode anc_mode;
    int aeq_enabled;                  /* automatic equaliser on when not 0 */
    int agc_enabled;                  /* automatic gain control on when not 0 */
    int anc_mix;                      /* percent of the suppressed signal, 0..100 */
    int bsd_low_vad_threshold;        /* VAD score threshold in percent */
    int bsd_inactive_speech_cooldown; /* hold time of the speech flag in ms */
    smr_tw_vad_mode vad_mode;
    int multistream_mode_enabled;     /* 0: one implicit stream; else streams by id */
} smr_tw_config;

/* Voice-activity result of one processed frame. */
typedef struct smr_tw_output_metadata {
    float vad_probability;
    bool speech_active;
} smr_tw_output_metadata;

typedef void* smr_tw_handle;

SMR_STATIC_ASSERT(sizeof(smr_tw_anc_mode) == 4 && sizeof(smr_tw_vad_mode) == 4,
                  "enumerations are int-sized");
SMR_STATIC_ASSERT(sizeof(smr_tw_config) == 40, "smr_tw_config is ten 32-bit fields");
SMR_STATIC_ASSERT(offsetof(smr_tw_config, anc_mode) == 8 &&
                  offsetof(smr_tw_config, anc_mix) == 20 &&
                  offsetof(smr_tw_config, vad_mode) == 32 &&
                  offsetof(smr_tw_config, multistream_mode_enabled) == 36,
                  "smr_tw_config field order");
SMR_STATIC_ASSERT(sizeof(smr_tw_output_metadata) == 8 &&
                  offsetof(smr_tw_output_metadata, speech_active) == 4 && sizeof(bool) == 1,
                  "smr_tw_output_metadata layout");
/* clang-format on */

/* Voice processor. */
SMR_EXPORT smr_tw_config smr_tw_get_default_config(void);
SMR_EXPORT smr_tw_handle smr_tw_init_from_config(int* error_code, smr_tw_config config);
SMR_EXPORT int smr_tw_destroy(smr_tw_handle handle);

/* Single-stream mode (multistream_mode_enabled == 0). */
SMR_EXPORT int smr_tw_process(smr_tw_handle handle, float* input, float* output, smr_tw_output_metadata* metadata);
SMR_EXPORT int smr_tw_set_config(smr_tw_handle handle, smr_tw_mutable_config setting, int value);
SMR_EXPORT int smr_tw_get_config(smr_tw_handle handle, smr_tw_mutable_config setting, int* value);

/* Multistream mode (multistream_mode_enabled != 0). */
SMR_EXPORT int smr_tw_add_stream(smr_tw_handle handle, int* stream_id);
SMR_EXPORT int smr_tw_destroy_stream(smr_tw_handle handle, int stream_id);
SMR_EXPORT int smr_tw_process_stream(smr_tw_handle handle, int stream_id, float* input, float* output,
                                     smr_tw_output_metadata* metadata);
SMR_EXPORT int smr_tw_set_stream_config(smr_tw_handle handle, int stream_id, smr_tw_mutable_config setting, int value);
SMR_EXPORT int smr_tw_get_stream_config(smr_tw_handle handle, int stream_id, smr_tw_mutable_config setting, int* value);

/* Library-wide. */
SMR_EXPORT const char* smr_get_version(void);
SMR_EXPORT int smr_enable_logging(bool enabled);
SMR_EXPORT int smr_set_log_level(smr_log_level level);
SMR_EXPORT const char* smr_error_code_to_string(smr_error_code code);

#ifdef __cplusplus
} /* extern "C" */

#include <mutex>
#include <string>

/* A log sink. The default writes one line per message to standard output;
 * derive from it and install an instance with smr_logger::initialize().
 * handle() runs with the logger's mutex held: it must not call the logger. */
class SMR_EXPORT smr_logger_handler {
public:
    smr_logger_handler() = default;
    virtual ~smr_logger_handler();
    virtual void handle(smr_log_level level, const char* message);
};

/* The process-wide logger. */
class SMR_EXPORT smr_logger {
public:
    smr_logger();
    virtual ~smr_logger();
    smr_logger(const smr_logger&) = delete;
    smr_logger& operator=(const smr_logger&) = delete;

    static smr_logger* get_logger();
    static std::string to_string(smr_log_level level);

    /* Installs a sink (not owned), or the default one when handler is null. */
    void initialize(smr_logger_handler* handler);
    virtual void log(smr_log_level level, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;
    void set_enabled(bool enabled);
    void set_log_level(smr_log_level level);

private:
    smr_logger_handler* handler;
    std::mutex mutex;
    bool enabled;
    smr_log_level log_level;
};
#endif /* __cplusplus */

#endif /* SONMORA_H */
