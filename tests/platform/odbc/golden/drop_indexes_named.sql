DECLARE @grund nvarchar(2048);
BEGIN TRY
    DROP INDEX [IDX_PERSON_KOMMUNIKATION_PS_ID] ON [dbo].[Person_Kommunikation];
END TRY
BEGIN CATCH
    SET @grund = N'Das Objekt ' + N'[IDX_PERSON_KOMMUNIKATION_PS_ID]' + N' ist vorhanden, ließ sich aber nicht löschen: Fehler ' + CAST(ERROR_NUMBER() AS nvarchar(12)) + N': ' + ERROR_MESSAGE();
    THROW 50509, @grund, 1;
END CATCH;
