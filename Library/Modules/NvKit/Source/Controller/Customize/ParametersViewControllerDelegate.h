#pragma once

// The one property through which the customisation page hands its parameter record to every tab that
// edits it: the parameter editor and the three curve editors. The page sets it after every read from the
// device (null when it has none); the tabs change the record in place, and the page writes that same
// record back. A tab page adopts it; the page finds it with
// dynamic_cast<ParametersViewControllerDelegate*>(page), also on the curve editors that the private
// module makes (the interface's type information lives in NvKit).

#include <memory>

namespace NvKit {

class Parameter;

class ParametersViewControllerDelegate {
public:
    virtual ~ParametersViewControllerDelegate();

    virtual std::shared_ptr<Parameter> parameter() const = 0;
    // Stores the record and shows it.
    virtual void setParameter(std::shared_ptr<Parameter> parameter) = 0;
};

} // namespace NvKit
