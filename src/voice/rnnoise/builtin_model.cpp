#include "voice/rnnoise/rnn_model.h"

#ifdef RNNOISE_HAS_BUILTIN_MODEL
namespace rnnoise {
extern const int8_t builtin_weights[model_weight_count];
}
#endif

namespace rnnoise {

const RNNModel* builtin_model() {
#ifdef RNNOISE_HAS_BUILTIN_MODEL
    static const RNNModel model = model_from_weights(builtin_weights);
    return &model;
#else
    return nullptr;
#endif
}

}  // namespace rnnoise
