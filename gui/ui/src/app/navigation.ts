// Routes and the app shell's navigation state; a pure reducer so the rules are testable.

export type Route =
  | { kind: 'home' }
  | { kind: 'file'; key: string }
  | { kind: 'compareFiles'; leftPath: string; rightPath: string }
  | { kind: 'settings' }
  | { kind: 'about' };

export type HomeTab = 'history' | 'compare';

export interface NavState {
  route: Route;
  /** Started in a file view and no file opened from home since: hides the back button. */
  launchedWithFile: boolean;
  homeTab: HomeTab;
  settingsReturn: Route | null;
  aboutReturn: Route | null;
}

export type NavAction =
  | { type: 'home' }
  | { type: 'openFile'; key: string }
  | { type: 'openCompare'; leftPath: string; rightPath: string }
  | { type: 'homeTab'; tab: HomeTab }
  | { type: 'openSettings' }
  | { type: 'backFromSettings' }
  | { type: 'openAbout' }
  | { type: 'backFromAbout' };

export function startRouteOf(launch: {
  file: string | null;
  compare: { kind: string; left: string; right: string } | null;
}): Route {
  if (launch.file) return { kind: 'file', key: launch.file };
  if (launch.compare && launch.compare.kind === 'file') {
    return { kind: 'compareFiles', leftPath: launch.compare.left, rightPath: launch.compare.right };
  }
  return { kind: 'home' };
}

export function initialNav(start: Route): NavState {
  return {
    route: start,
    launchedWithFile: start.kind === 'file',
    homeTab: 'history',
    settingsReturn: null,
    aboutReturn: null,
  };
}

export function navigate(s: NavState, a: NavAction): NavState {
  switch (a.type) {
    case 'home':
      return { ...s, route: { kind: 'home' } };
    case 'openFile':
      return { ...s, route: { kind: 'file', key: a.key }, launchedWithFile: false };
    case 'openCompare':
      return { ...s, route: { kind: 'compareFiles', leftPath: a.leftPath, rightPath: a.rightPath } };
    case 'homeTab':
      return { ...s, homeTab: a.tab, route: { kind: 'home' } };
    case 'openSettings':
      if (s.route.kind === 'settings') return s;
      if (s.route.kind === 'about') return { ...s, aboutReturn: null, route: { kind: 'settings' } };
      return { ...s, settingsReturn: s.route, route: { kind: 'settings' } };
    case 'backFromSettings':
      return { ...s, route: s.settingsReturn ?? { kind: 'home' }, settingsReturn: null };
    case 'openAbout':
      if (s.route.kind === 'about') return s;
      return { ...s, aboutReturn: s.route, route: { kind: 'about' } };
    case 'backFromAbout':
      return { ...s, route: s.aboutReturn ?? { kind: 'settings' }, aboutReturn: null };
  }
}

/** The key of the file view that stays mounted, if any. */
export function fileLayerKey(s: NavState): string | null {
  if (s.route.kind === 'file') return s.route.key;
  if (s.settingsReturn?.kind === 'file') return s.settingsReturn.key;
  return null;
}
