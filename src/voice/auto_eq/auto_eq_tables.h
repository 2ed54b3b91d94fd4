#ifndef SONMORA_VOICE_AUTO_EQ_AUTO_EQ_TABLES_H
#define SONMORA_VOICE_AUTO_EQ_AUTO_EQ_TABLES_H

// Read-only data of the automatic equaliser, shared by every stream.
namespace sonmora_auto_eq_data {

constexpr int target_bins = 1024;
constexpr int anchor_count = 12;

extern const float target_values[target_bins];
extern const int spectra_index[anchor_count];
extern const float spectra_values[anchor_count];

}  // namespace sonmora_auto_eq_data

#endif
