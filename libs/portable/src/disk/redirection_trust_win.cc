#include "disk/redirection_trust_win.h"

#include <windows.h>

namespace portable::disk {

void trust_only_administrators_redirections() noexcept {
  const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");  // not owned: no FreeLibrary
  if (kernel32 == nullptr) return;
  using SetProcessMitigationPolicyFunction = BOOL(WINAPI*)(int policy, void* buffer, SIZE_T length);
  const auto set_policy = reinterpret_cast<SetProcessMitigationPolicyFunction>(
      reinterpret_cast<void*>(::GetProcAddress(kernel32, "SetProcessMitigationPolicy")));
  if (set_policy == nullptr) return;
  // PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY: EnforceRedirectionTrust
  // is bit 0 of its flags; ProcessRedirectionTrustPolicy is 16.
  constexpr int kRedirectionTrustPolicy = 16;
  DWORD flags = 1;
  // A system that does not know the policy refuses it: the held folders
  // stand all the same.
  (void)set_policy(kRedirectionTrustPolicy, &flags, sizeof(flags));
}

}  // namespace portable::disk
