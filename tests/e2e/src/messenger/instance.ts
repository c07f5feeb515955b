// One installation of the messenger: its own HOME, application data folder, runtime folder and
// keyring (a private D-Bus session with an unlocked gnome-keyring), driven by its own
// WebKitWebDriver. The folder outlives restarts; `reinstall` empties it.
import { spawn, type ChildProcess } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { chmodSync, createWriteStream, mkdirSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { desktopBinary, outDir } from '../desktop';
import { freePort } from '../servers';
import { waitForDriver, WebDriverSession } from '../webdriver';
import { Screen } from './screen';

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Inside the private bus: with an unlocked keyring, unlock (or make) the keyring kept in this
// installation's data folder; otherwise the bus starts the keyring daemon itself when first
// asked, with the bus's own environment. Then note the bus address, start what the
// installation's options put on the bus, give the driver the display when the bus was started
// without it, and run the driver (which starts the program with the same environment).
const INNER = `
set -e
if [ "$TESSARIN_E2E_KEYRING" = unlocked ]; then
  eval "$(printf e2e-keyring | gnome-keyring-daemon --unlock --components=secrets --daemonize | sed 's/^/export /')"
fi
printf '%s' "$DBUS_SESSION_BUS_ADDRESS" > "$TESSARIN_E2E_ROOT/bus-address"
if [ -n "\${TESSARIN_E2E_BUS_SETUP:-}" ]; then eval "$TESSARIN_E2E_BUS_SETUP"; fi
if [ -n "\${TESSARIN_E2E_DISPLAY:-}" ]; then export DISPLAY="$TESSARIN_E2E_DISPLAY"; fi
exec WebKitWebDriver --port="$1" --host=127.0.0.1
`;

/**
 * The state of an installation's desktop keyring:
 * - `unlocked`: gnome-keyring with an unlocked login keyring (a desktop session's usual state);
 * - `new`: gnome-keyring started by the bus, with the keyrings of the data folder (none at
 *   first, so that storing asks for a new keyring's password through its prompt on the display);
 * - `no-service`: a bus on which no Secret Service runs nor can be started;
 * - `no-prompt`: as `new`, but the bus (and so the daemon and its prompter) has no display.
 */
export type KeyringState = 'unlocked' | 'new' | 'no-service' | 'no-prompt';

// A session bus that starts no service on demand: nothing provides a Secret Service.
const BUS_WITHOUT_SERVICES = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

/** Our own processes: those whose environment carries `marker`. */
function processesMarked(marker: string): { pid: number; exe: string }[] {
  const found: { pid: number; exe: string }[] = [];
  if (!marker.startsWith('TESSARIN_E2E_INSTANCE=')) return found; // never started: nothing is ours
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (!readFileSync(`/proc/${entry}/environ`, 'latin1').includes(marker)) continue;
      found.push({ pid: Number(entry), exe: readlinkSync(`/proc/${entry}/exe`) });
    } catch {
      // gone already, or not ours to read
    }
  }
  return found;
}

export class Messenger {
  screen: Screen | null = null;
  /** Variables set in the program's environment from the next start on. */
  environment: Record<string, string> = {};
  /** The desktop keyring from the next start on. */
  keyring: KeyringState = 'unlocked';
  private driver: ChildProcess | null = null;
  private marker = '';
  private runs = 0;

  /** `busSetup`: shell lines run inside the private bus before the driver starts (services). */
  constructor(
    readonly name: string,
    readonly root: string,
    readonly busSetup = '',
  ) {}

  /** The address of this installation's private session bus, once started. */
  busAddress(): string {
    return readFileSync(join(this.root, 'bus-address'), 'utf8');
  }

  /** The log of the program's current (or last) run. */
  get logPath(): string {
    return join(outDir(), `${this.name}-${String(this.runs)}.log`);
  }

  get page(): Screen {
    if (!this.screen) throw new Error(`${this.name} is not running`);
    return this.screen;
  }

  private folders() {
    const home = join(this.root, 'home');
    const data = join(this.root, 'data');
    const runtime = join(this.root, 'runtime');
    for (const dir of [home, data, runtime]) mkdirSync(dir, { recursive: true });
    chmodSync(runtime, 0o700);
    return { home, data, runtime };
  }

  async start(): Promise<Screen> {
    const { home, data, runtime } = this.folders();
    this.runs += 1;
    this.marker = `TESSARIN_E2E_INSTANCE=${randomUUID()}`;
    const port = await freePort();
    const log = createWriteStream(join(outDir(), `${this.name}-${String(this.runs)}.log`));
    const env: NodeJS.ProcessEnv = { ...process.env, HOME: home, XDG_DATA_HOME: data, LOCALAPPDATA: data, XDG_RUNTIME_DIR: runtime };
    delete env.DBUS_SESSION_BUS_ADDRESS;
    delete env.GNOME_KEYRING_CONTROL;
    const [key, value] = this.marker.split('=');
    env[key ?? ''] = value;
    env.TESSARIN_PAGE_CONSOLE = '1';
    env.TESSARIN_E2E_ROOT = this.root;
    env.TESSARIN_E2E_BUS_SETUP = this.busSetup;
    // No accessibility bus in the private session: its activation only stalls start-up.
    env.NO_AT_BRIDGE = '1';
    Object.assign(env, this.environment);
    env.TESSARIN_E2E_KEYRING = this.keyring;
    const bus: string[] = [];
    if (this.keyring === 'no-service') {
      const config = join(this.root, 'bus-without-services.conf');
      writeFileSync(config, BUS_WITHOUT_SERVICES);
      bus.push(`--config-file=${config}`);
    }
    if (this.keyring === 'no-prompt') {
      env.TESSARIN_E2E_DISPLAY = env.DISPLAY;
      delete env.DISPLAY;
    }
    const driver = spawn('dbus-run-session', [...bus, '--', 'bash', '-c', INNER, 'inner', String(port)], {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    driver.stdout.pipe(log);
    driver.stderr.pipe(log);
    this.driver = driver;
    const base = `http://127.0.0.1:${String(port)}`;
    try {
      await waitForDriver(base, 15_000);
      const session = await WebDriverSession.create(base, {
        'webkitgtk:browserOptions': { binary: desktopBinary(), args: ['--automation'] },
      });
      this.screen = new Screen(session, this.name);
      return this.screen;
    } catch (error) {
      await this.cleanUp();
      throw error;
    }
  }

  desktopPid(): number | null {
    return processesMarked(this.marker).find((p) => p.exe === desktopBinary())?.pid ?? null;
  }

  /** Closes the program through the driver (a normal exit), then ends the driver and the bus. */
  async stop(): Promise<void> {
    if (this.screen) await this.screen.session.delete();
    for (let i = 0; i < 50 && this.desktopPid() !== null; i++) await sleep(100);
    // A window closed to the tray keeps the program running, as it should: end it the way a
    // session logout does and give its shutdown time to finish writing before anything is killed.
    const pid = this.desktopPid();
    if (pid !== null) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // already gone
      }
      for (let i = 0; i < 100 && this.desktopPid() !== null; i++) await sleep(100);
    }
    // The web engine's helpers write the page's storage as they wind down: let them finish.
    const webEngine = () => processesMarked(this.marker).some((p) => /WebKit\w*Process$/.test(p.exe));
    for (let i = 0; i < 100 && webEngine(); i++) await sleep(100);
    await this.cleanUp();
  }

  /** Ends the program with SIGKILL (no shutdown at all), then the driver and the bus. */
  async kill9(): Promise<void> {
    const pid = this.desktopPid();
    if (pid !== null) process.kill(pid, 'SIGKILL');
    for (let i = 0; i < 50 && this.desktopPid() !== null; i++) await sleep(100);
    if (this.screen) await this.screen.session.delete();
    await this.cleanUp();
  }

  async restart(): Promise<Screen> {
    await this.stop();
    return this.start();
  }

  /** A fresh installation: application data, keyring and home all gone. */
  async reinstall(): Promise<Screen> {
    await this.stop();
    rmSync(this.root, { recursive: true, force: true });
    return this.start();
  }

  private async cleanUp(): Promise<void> {
    this.screen = null;
    const driver = this.driver;
    this.driver = null;
    if (driver?.pid !== undefined && driver.exitCode === null) {
      try {
        process.kill(-driver.pid, 'SIGTERM');
      } catch {
        // already gone
      }
      await sleep(300);
    }
    // The keyring daemon and any program left over carry this run's marker.
    for (const { pid } of processesMarked(this.marker)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
  }
}
