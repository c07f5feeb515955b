import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// One direction of imports between the folders of src/: screens and the app shell, then the
// features, then the end-to-end orchestration, then the native bindings, then the bridge to the
// shell. Each folder names the folders it may import from; a folder may always import its own
// files. contract/ and lib/ are leaves that everyone may use; testing/ is for tests only.
const LEAVES = ['contract', 'lib'];
const INFRA = [...LEAVES, 'debug', 'storage', 'theme'];
const allowedImports = {
  platform: LEAVES,
  contract: [],
  lib: [],
  theme: LEAVES,
  debug: [...LEAVES, 'platform'],
  storage: [...LEAVES, 'debug'],
  api: [...INFRA, 'platform'],
  native: [...INFRA, 'platform', 'api'],
  e2ee: [...INFRA, 'native', 'api'],
  auth: [...INFRA, 'e2ee', 'native', 'api'],
  settings: [...INFRA, 'platform', 'e2ee', 'native', 'api', 'auth'],
  realtime: [...INFRA, 'api', 'auth'],
  attachments: [...INFRA, 'e2ee', 'native', 'api', 'auth'],
  calls: [...INFRA, 'e2ee', 'native', 'api', 'auth', 'settings', 'realtime', 'platform'],
  chat: [...INFRA, 'e2ee', 'native', 'api', 'auth', 'settings', 'realtime', 'attachments', 'calls'],
  contacts: [...INFRA, 'api', 'auth', 'settings', 'realtime', 'attachments', 'chat'],
  groups: [...INFRA, 'e2ee', 'native', 'api', 'auth', 'settings', 'realtime', 'attachments', 'chat', 'contacts'],
};
const FOLDERS = [...Object.keys(allowedImports), 'app', 'testing'];
// Of some folders a layer may use only the files named here: chat/ installs arriving call keys
// in the page's room-key store and shows the call button, and knows nothing else of calls/.
const allowedFiles = {
  chat: { calls: ['callKeyStore', 'CallButton'] },
};

function layerRule(folder) {
  const allowed = new Set([folder, ...allowedImports[folder]]);
  const forbidden = FOLDERS.filter((other) => !allowed.has(other));
  const patterns = forbidden.map((other) => ({
    regex: `^(\\.\\./)+${other}(/|$)`,
    message: `${folder}/ may not import from ${other}/ (imports go one way: screens, features, e2ee, native, platform)`,
  }));
  for (const [other, files] of Object.entries(allowedFiles[folder] ?? {})) {
    patterns.push({
      regex: `^(\\.\\./)+${other}(/(?!(${files.join('|')})$)|$)`,
      message: `${folder}/ may import of ${other}/ only ${files.join(' and ')}`,
    });
  }
  return {
    files: [`src/${folder}/**/*.{ts,tsx}`],
    ignores: ['src/**/*.test.{ts,tsx}'],
    rules: { 'no-restricted-imports': ['error', { patterns }] },
  };
}

export default tseslint.config(
  { ignores: ['dist', 'node_modules'] },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.strictTypeChecked],
    languageOptions: {
      ecmaVersion: 2022,
      globals: globals.browser,
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.{ts,tsx}', 'src/testing/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ regex: '^(\\.\\./)+testing(/|$)', message: 'testing/ is for tests only' }] },
      ],
    },
  },
  ...Object.keys(allowedImports).map(layerRule),
  {
    files: ['**/*.js'],
    extends: [js.configs.recommended],
    languageOptions: { globals: globals.node },
  },
);
