/*
 * The VELQOR execution library ("VELQORExec.DLL" in the shared program
 * folder): it hands out the VELQOR kernel, the automation object through which
 * the framework runs user-defined programs.
 *
 * kvx_status CurrentKernel(void** Kernel)
 *   On success *Kernel is the kernel: a kvx::IDispatch* (the framework's
 *   automation object model, platform/automation.h) carrying one reference
 *   for the caller, who releases it. The kernel's methods are called by name
 *   ("GetCompany" ...). The lookup library opens a VELQOR object with the
 *   kernel's "NesneCagir"(ObjectCode text, ObjectType integer, Mode integer).
 */
#ifndef KOVARA_KVX_VELQOR_EXEC_H
#define KOVARA_KVX_VELQOR_EXEC_H

#include <kovara/kvx_support_dll.h>

#define KVX_VELQOR_EXEC_DLL_NAME "VELQORExec.DLL"
#define KVX_CURRENT_KERNEL_ENTRY "CurrentKernel"
typedef kvx_status (*kvx_current_kernel_fn)(void** kernel);

#endif /* KOVARA_KVX_VELQOR_EXEC_H */
