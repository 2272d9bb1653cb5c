#pragma once

namespace oribel {

// Makes screen readers see the about box controls for what they are: a hyperlink label as a
// link whose value is its target and whose press action opens it, the scrolling text as static
// text reading all of its lines. Installs the accessibility factory once; every control calls it.
void InstallComponentAccessibility();

} // namespace oribel
