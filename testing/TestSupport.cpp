#include "TestSupport.h"

namespace zuldar_test_detail {
void FaltaComponente(const QObject& owner, const char* name) {
    ADD_FAILURE() << owner.objectName().toStdString() << " no tiene el componente " << name;
}
} // namespace zuldar_test_detail
