// Pages by name. A route names its page; the page's file is loaded the first time it shows. Pages
// that have not landed in the interface yet show the shared "not available yet" card instead.
import type { Component } from 'vue';

type Loader = () => Promise<Component | { default: Component }>;

const files = import.meta.glob<{ default: Component }>(['./**/*.vue', '!./splash/**', '!./legal/**']);

/** Where each page lives under src/pages. */
export const PAGE_FILES = {
  Home: 'home/HomePage.vue',
  CommunityView: 'community/CommunityView.vue',
  Library: 'library/LibraryPage.vue',
  Clips: 'clips/ClipsPage.vue',
  Mods: 'mods/ModsPage.vue',
  CrashRadar: 'crashes/CrashRadarPage.vue',
  Live: 'live/LivePage.vue',
  LiveRoom: 'live/LiveRoomPage.vue',
  Store: 'store/StorePage.vue',
  KorviId: 'id/KorviIdPage.vue',
  GameKorviRP: 'games/GameKorviRPPage.vue',
  GameGravlox: 'games/GameGravloxPage.vue',
  GameMta: 'games/GameMtaPage.vue',
  GameNations: 'games/GameNationsPage.vue',
  GameBrightmoor: 'games/GameBrightmoorPage.vue',
  GravloxView: 'gravlox/GravloxView.vue',
  News: 'news/NewsPage.vue',
  Events: 'events/EventsPage.vue',
  Wiki: 'wiki/WikiPage.vue',
  Rules: 'rules/RulesPage.vue',
  Market: 'market/MarketPage.vue',
  Leaderboards: 'leaderboards/LeaderboardsPage.vue',
  HelpCentre: 'help/HelpCentrePage.vue',
  Overview: 'city/OverviewPage.vue',
  Money: 'city/MoneyPage.vue',
  Characters: 'city/CharactersPage.vue',
  Progress: 'city/ProgressPage.vue',
  Properties: 'city/PropertiesPage.vue',
  Vehicles: 'vehicles/VehiclesPage.vue',
  Showroom: 'vehicles/ShowroomPage.vue',
  Inventory: 'city/InventoryPage.vue',
  Phone: 'phone/PhonePage.vue',
  BuildDesigner: 'vehicles/BuildDesignerPage.vue',
  Messages: 'city/MessagesPage.vue',
  GameSettings: 'city/GameSettingsPage.vue',
  Support: 'support/SupportPage.vue',
  SupportTicket: 'support/SupportTicketPage.vue',
  Appeals: 'support/AppealsPage.vue',
  ConnectionCheck: 'connection/ConnectionCheckPage.vue',
  Staff: 'staff/StaffPage.vue',
  DevHub: 'dev/DevHubPage.vue',
  Bugs: 'dev/BugsPage.vue',
  BugDetail: 'dev/BugDetailPage.vue',
  ReportChat: 'dev/ReportChatPage.vue',
  Ideas: 'dev/IdeasPage.vue',
  ModRequests: 'dev/ModRequestsPage.vue',
  BugLeaderboard: 'dev/BugLeaderboardPage.vue',
  Triage: 'dev/TriagePage.vue',
  ChatHome: 'chat/ChatHomePage.vue',
  Onboarding: 'chat/OnboardingPage.vue',
  Discover: 'chat/DiscoverPage.vue',
  ChatSettings: 'chat/ChatSettingsPage.vue',
  ModQueue: 'chat/ModQueuePage.vue',
  SpaceSettings: 'chat/SpaceSettingsPage.vue',
  Account: 'account/AccountPage.vue',
  ProfileEdit: 'account/ProfileEditPage.vue',
  Privacy: 'account/PrivacyPage.vue',
  Discord: 'account/DiscordPage.vue',
  Subscription: 'account/SubscriptionPage.vue',
  Notifications: 'notifications/NotificationsPage.vue',
  Settings: 'settings/SettingsPage.vue',
  Login: 'login/LoginPage.vue',
} as const;

export type PageName = keyof typeof PAGE_FILES;

const unavailable: Loader = () => import('../components/Unavailable.vue');

/** True when the page's file is part of this build. */
export function hasPage(name: PageName): boolean {
  return `./${PAGE_FILES[name]}` in files;
}

/** The lazy loader of a page, or of the "not available yet" card while the page is missing. */
export function page(name: PageName): Loader {
  return files[`./${PAGE_FILES[name]}`] ?? unavailable;
}
