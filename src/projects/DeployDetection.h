#pragma once

#include "model/DeployTarget.h"

#include <string>
#include <vector>

namespace tarnel {

// The hosting platforms a project folder deploys to, from the platforms' own files
// in the folder, the Railway tool's link file in the home folder and the git
// remotes; in the order railway, heroku, cloudflare, fly, netlify, vercel, render.
// Reads a handful of small files, keeps no state, reports nothing.
std::vector<DeployTarget> detectDeployTargets(const std::string& folder, const std::string& home);

} // namespace tarnel
