----------------------------------------------------------------------------------------------------
--- START #50333 Systemkatalog: Spalte und Indizes Rechnungslegung
--- AGr, 18.03.2019, DVD 19.2 Build 4
----------------------------------------------------------------------------------------------------
EXEC dbo.SYSp_MetaIndex_Delete N'tAufteilung', N'flAuftR', N'IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR'
GO
EXEC dbo.SYSp_MetaIndex_Delete N'tAufteilung', N'dlNr', N'IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR'
GO
EXEC dbo.SYSp_MetaColumn_Persist N'tAufteilung', N'Rechnungslegung', N'Aufteilung für Handels- (0)/ Steuerbilanz (1)', 0, 0
GO
EXEC dbo.SYSp_MetaIndex_Persist N'tAufteilung', N'flAuftR', N'IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR_RECHNUNGSLEGUNG', 0, 1, 3, N'Eindeutigkeit'
	GO
EXEC dbo.SYSp_MetaIndex_Persist N'tAufteilung', N'dlNr', N'IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR_RECHNUNGSLEGUNG', 0, 2, 3, N'Eindeutigkeit'
GO
EXEC dbo.SYSp_MetaIndex_Persist N'tAufteilung', N'Rechnungslegung', N'IDX_UNIQUE_TAUFTEILUNG__FLAUFTR_DLNR_RECHNUNGSLEGUNG', 0, 3, 3, N'Eindeutigkeit'
GO
EXEC dbo.SYSp_MetaIndex_Delete N'tGewinnverteilung', N'flGestId', N'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_'
GO  
EXEC dbo.SYSp_MetaIndex_Delete N'tGewinnverteilung', N'flWjId', N'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_'
	GO
EXEC dbo.SYSp_MetaIndex_Delete N'tGewinnverteilung', N'dlAktenjahr', N'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_'
GO
EXEC dbo.SYSp_MetaIndex_Delete N'tGewinnverteilung', N'dlEka', N'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_'
GO
EXEC dbo.SYSp_MetaIndex_Delete N'tGewinnverteilung', N'flAuftRId', N'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_'
GO
EXEC dbo.SYSp_MetaColumn_Persist N'tGewinnverteilung', N'Rechnungslegung', N'Aufteilung für Handels- (0)/ Steuerbilanz (1)', 0, 0
	GO
EXEC dbo.SYSp_MetaIndex_Persist N'tGewinnverteilung', N'flGestId', N'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_RECHNUNGSLEGUNG', 0, 1, 3, N'Eindeutigkeit'
GO
EXEC dbo.SYSp_MetaIndex_Persist N'tGewinnverteilung', N'flWjId', N'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_RECHNUNGSLEGUNG', 0, 2, 3, N'Eindeutigkeit'
GO  
EXEC dbo.SYSp_MetaIndex_Persist N'tGewinnverteilung', N'dlAktenjahr', N'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_RECHNUNGSLEGUNG', 0, 3, 3, N'Eindeutigkeit'
GO
EXEC dbo.SYSp_MetaIndex_Persist N'tGewinnverteilung', N'dlEka', N'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_RECHNUNGSLEGUNG', 0, 4, 3, N'Eindeutigkeit'
	GO
EXEC dbo.SYSp_MetaIndex_Persist N'tGewinnverteilung', N'Rechnungslegung', N'IDX_UNIQUE_TGEWINNVERTEILUNG__FLGESTID_FLWJID_DLAKTENJAHR_DLEKA_RECHNUNGSLEGUNG', 0, 5, 3, N'Eindeutigkeit'
GO
----------------------------------------------------------------------------------------------------
--- ENDE #50333 Systemkatalog: Spalte und Indizes Rechnungslegung
--- AGr, 18.03.2019, DVD 19.2 Build 4
----------------------------------------------------------------------------------------------------

----------------------------------------------------------------------------------------------------
--- START #51955 Mitarbeiterplanung: Ansicht zurücksetzen (V19.24)
--- SFi, 19.03.2019, DVD 19.2 Build 4
----------------------------------------------------------------------------------------------------
IF NOT EXISTS (SELECT * FROM dbo.Einstellungen WHERE Ein_Schluessel = N'Ansicht Mitarbeiterplanung' AND Ein_String = N'V19.24')
BEGIN
	-- Arbeitsbereiche der Mitarbeiterplanung (Applikation 1780) verwerfen
	DELETE W
	FROM dbo.tWorkspaces W
		INNER JOIN dbo.DokumentInfo DI ON DI.DI_Id = W.DI_Id
		INNER JOIN dbo.Dokumentvorlagen DV ON DV.DokV_Id = DI.DokV_Id
	WHERE DV.App_Id = 1780

	DELETE FROM dbo.tWorkspaces WHERE App_Id = 1780

	-- Ansicht nach Index zurücksetzen: VALUE="1" wird VALUE="0"
	UPDATE DI
	SET DI.DI_DocInfo = REPLACE(REPLACE(CAST(DI.DI_DocInfo AS NVARCHAR(MAX)),
			N'<ELEMENT NAME="IndexWerte" VBTYPE="2" VALUE="1"',
			N'<ELEMENT NAME="IndexWerte" VBTYPE="2" VALUE="0"'),
		N'<ELEMENT NAME="IndexWerteMitarbeiter" VBTYPE="2" VALUE="1"',
		N'<ELEMENT NAME="IndexWerteMitarbeiter" VBTYPE="2" VALUE="0"')
	FROM dbo.DokumentInfo DI
		INNER JOIN dbo.Dokumentvorlagen DV ON DV.DokV_Id = DI.DokV_Id
	WHERE DV.App_Id = 1780
		AND DV.DokV_Key = 1
		AND (CAST(DI.DI_DocInfo AS NVARCHAR(MAX)) LIKE N'%"IndexWerte"%'
			OR CAST(DI.DI_DocInfo AS NVARCHAR(MAX)) LIKE N'%"IndexWerteMitarbeiter"%')

	-- Marker setzen
	IF NOT EXISTS (SELECT * FROM dbo.Einstellungen WHERE Ein_Schluessel = N'Ansicht Mitarbeiterplanung')
		EXEC dbo.TMP_Einstellungen_Persist N'Ansicht Mitarbeiterplanung', N'V19.24', 0, 0.0
	ELSE
		UPDATE dbo.Einstellungen
		SET Ein_String = N'V19.24', Ein_Datum = GETDATE()
		WHERE Ein_Schluessel = N'Ansicht Mitarbeiterplanung'
END
GO
----------------------------------------------------------------------------------------------------
--- ENDE #51955 Mitarbeiterplanung: Ansicht zurücksetzen (V19.24)
--- SFi, 19.03.2019, DVD 19.2 Build 4
----------------------------------------------------------------------------------------------------
