#include "report/ui/form_controls.h"

namespace vgl {

TKeyPressEvent KeyFilter(const char16_t* allowed) {
    return [allowed](TObject*, char16_t& key) {
        if (key == char16_t(VK_BACK))
            return;
        for (const char16_t* c = allowed; *c; ++c)
            if (*c == key)
                return;
        key = 0;
    };
}

} // namespace vgl
