// The server's call configuration, loaded at sign-in (and at call time while none is held); of
// two loads running at once only the later one is kept.
import type { CallConfig, CallEnvironment, CallsApi } from './callTypes';

export class CallConfigLoad {
  private held: CallConfig | null = null;
  private run = 0;

  get config(): CallConfig | null {
    return this.held;
  }

  forget(): void {
    this.held = null;
  }

  /** `env` is read as it is at each step; `onEnabled` hears whether calls are on (false when the load failed). */
  async load(
    env: () => Pick<CallEnvironment, 'apiBaseUrl' | 'getAccessToken'>,
    api: Pick<CallsApi, 'getServerConfig'>,
    onEnabled: (callsEnabled: boolean) => void,
  ): Promise<CallConfig | null> {
    const run = ++this.run;
    const token = await env().getAccessToken();
    if (!token) return this.held;
    try {
      const answer = await api.getServerConfig(env().apiBaseUrl, token);
      const config: CallConfig = {
        calls_enabled: answer.featureFlags.calls_enabled,
        calls_e2ee: answer.featureFlags.calls_e2ee,
      };
      if (run === this.run) {
        this.held = config;
        onEnabled(config.calls_enabled);
      }
      return config;
    } catch {
      if (run === this.run) onEnabled(false);
      return null;
    }
  }
}
