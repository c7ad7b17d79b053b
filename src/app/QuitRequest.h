#pragma once

#include "model/AppUsage.h"
#include "model/ProcessUsage.h"
#include "model/Project.h"
#include "model/ProjectProcess.h"

#include <string>
#include <variant>
#include <vector>

namespace tarnel {

// A quit or stop that waits for the user's confirmation.
struct QuitRequest {
    struct App {
        AppUsage app;
    };
    struct Process {
        ProcessUsage process;
        std::string appName; // the owning app, for the confirmation text
    };
    struct ProjectStop {
        Project project;
    };
    struct ProjectProcessStop {
        ProjectProcess process;
        Project project;
    };
    struct IdleServers {
        std::vector<Project> projects;
    };
    using Case = std::variant<App, Process, ProjectStop, ProjectProcessStop, IdleServers>;

    Case what;

    static QuitRequest app(AppUsage app) { return { App { std::move(app) } }; }
    static QuitRequest process(ProcessUsage process, std::string appName)
    {
        return { Process { std::move(process), std::move(appName) } };
    }
    static QuitRequest project(Project project) { return { ProjectStop { std::move(project) } }; }
    static QuitRequest projectProcess(ProjectProcess process, Project project)
    {
        return { ProjectProcessStop { std::move(process), std::move(project) } };
    }
    static QuitRequest idleServers(std::vector<Project> projects) { return { IdleServers { std::move(projects) } }; }

    // "app:<id>", "pid:<pid>", "project:<path>", "pp:<pid>" or "idle".
    std::string identity() const;
    // The confirming button stops servers ("Stop") or quits ("Quit").
    bool isStop() const;
};

} // namespace tarnel
