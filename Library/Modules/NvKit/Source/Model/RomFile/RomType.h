#pragma once

namespace NvKit {

// The kind of a firmware file: `vrl` a DfuSe file, `vrlx` a signed firmware package.
enum class RomType { vrl, vrlx };

} // namespace NvKit
