#pragma once

#include "NvKit/Source/Controller/Help/HelpViewController.h"

namespace Nolvane {

// The program's help page: NvKit's help page with the help archive that ships with the program.
class HelpViewController : public NvKit::HelpViewController {
    Q_OBJECT
public:
    explicit HelpViewController(QWidget* parent = nullptr);

protected:
    std::filesystem::path helpBundle() const override;
};

} // namespace Nolvane
