import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { App } from './app/App';
import { composePage } from './app/composition';
import { reportFirstRender } from './app/firstRender';
import { applyTheme, initialTheme } from './theme/themes';
import './styles/index.css';

// The stored theme (or the system's preference on a first start) before anything is drawn.
applyTheme(initialTheme('light'));

const root = document.getElementById('root');
if (!root) throw new Error('root element missing');
const page = composePage();
createRoot(root).render(
  <StrictMode>
    <App page={page} />
  </StrictMode>,
);
reportFirstRender();
